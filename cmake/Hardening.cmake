# SPDX-License-Identifier: MIT
# Debian's hardening, for the optimised build and so for the package: the flags
# dpkg-buildflags gives with every hardening feature on, and each flag the preset names that
# dpkg-buildflags does not give (dpkg before 1.22, Debian 12's, gives neither stack clash
# protection nor control flow protection; without dpkg, the preset's list is the whole of
# it). The preset's IMAGE_REGION_HARDENING_* lists are empty in the other presets, and the
# sanitizer and fuzz builds keep their own flags whatever the lists say.
set(IMAGE_REGION_HARDENING_CPPFLAGS "" CACHE STRING "Preprocessor flags of the hardening")
set(IMAGE_REGION_HARDENING_CXXFLAGS "" CACHE STRING "Compiler flags of the hardening")
set(IMAGE_REGION_HARDENING_LDFLAGS "" CACHE STRING "Linker flags of the hardening")
# Whether this build is hardened, for the package's test.
set(IMAGE_REGION_HARDENED OFF)
if(IMAGE_REGION_SANITIZE OR IMAGE_REGION_FUZZ)
    return()
endif()
if(NOT IMAGE_REGION_HARDENING_CPPFLAGS AND NOT IMAGE_REGION_HARDENING_CXXFLAGS
        AND NOT IMAGE_REGION_HARDENING_LDFLAGS)
    return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)

# dpkg-buildflags' value of `kind` (CPPFLAGS, CXXFLAGS or LDFLAGS), as a list, less what
# is not hardening: the build type chooses optimisation and debug info, and its build path
# map is of the folder it was started in, which need not be the source's.
function(image_region_dpkg_flags kind out)
    set(flags)
    if(DPKG_BUILDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${result})")
        endif()
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(g[0-9]*|O[0-9sz]?|f(file|debug|macro)-prefix-map=.*)$")
    endif()
    set(${out} ${flags} PARENT_SCOPE)
endfunction()

# `flags` with each of the preset's `wanted` that none of them already sets (compared by
# the name before any "=", so that dpkg's -D_FORTIFY_SOURCE level is kept) and that the
# compiler or linker accepts: -fcf-protection exists only on x86.
function(image_region_add_wanted flags_var wanted kind)
    set(flags ${${flags_var}})
    set(names)
    foreach(flag IN LISTS flags)
        string(REGEX REPLACE "=.*" "" name "${flag}")
        list(APPEND names "${name}")
    endforeach()
    separate_arguments(wanted UNIX_COMMAND "${wanted}")
    foreach(flag IN LISTS wanted)
        string(REGEX REPLACE "=.*" "" name "${flag}")
        if(name IN_LIST names)
            continue()
        endif()
        string(MAKE_C_IDENTIFIER "IMAGE_REGION_ACCEPTS${flag}" check)
        if(kind STREQUAL "LDFLAGS")
            check_linker_flag(CXX "${flag}" ${check})
        else()
            check_cxx_compiler_flag("${flag}" ${check})
        endif()
        if(${check})
            list(APPEND flags "${flag}")
        else()
            message(STATUS "Hardening: ${flag} is not supported here and is left out")
        endif()
    endforeach()
    set(${flags_var} ${flags} PARENT_SCOPE)
endfunction()

set(hardening_summary)
foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    image_region_dpkg_flags(${kind} flags)
    image_region_add_wanted(flags "${IMAGE_REGION_HARDENING_${kind}}" ${kind})
    if(kind STREQUAL "LDFLAGS")
        add_link_options(${flags})
    else()
        add_compile_options(${flags})
    endif()
    list(APPEND hardening_summary ${flags})
endforeach()

# Position-independent executables, which Debian's compiler makes by default, asked for
# in so many words so that the build is the same with a compiler that does not.
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(IMAGE_REGION_HARDENED ON)
list(JOIN hardening_summary " " hardening_summary)
message(STATUS "Hardening: ${hardening_summary} -pie")
