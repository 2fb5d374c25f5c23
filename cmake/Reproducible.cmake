# SPDX-License-Identifier: MIT
# The same source gives the same package, wherever and whenever it is built.
#
# - Time: one time stands for the source, SOURCE_DATE_EPOCH where the environment sets it,
#   else the time of the last commit, else (a source without its history) the date of the
#   changelog's last entry, as Debian's own tools take it. The resource compiler stamps
#   every resource with it instead of the file's time, and the package gives it to every
#   file it holds. The configuration is made again when a commit moves HEAD, so that the
#   time follows the last commit.
# - Place: with IMAGE_REGION_MAP_BUILD_PATHS (the release preset), the source and build
#   folders are written as "." and "build" wherever the compiler would write them: the
#   debug info, __FILE__ and so the Build ID, which the linker computes from all of it.
#   -ffile-prefix-map does both the debug info (-fdebug-prefix-map) and __FILE__
#   (-fmacro-prefix-map).
option(IMAGE_REGION_MAP_BUILD_PATHS "Keep the source and build folders' names out of the binaries" OFF)

set(IMAGE_REGION_SOURCE_DATE_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(IMAGE_REGION_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE IMAGE_REGION_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE git_result ERROR_QUIET)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT git_result EQUAL 0)
            set(IMAGE_REGION_SOURCE_DATE_EPOCH "")
        elseif(EXISTS "${git_dir}/logs/HEAD")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
        endif()
    endif()
    if(NOT IMAGE_REGION_SOURCE_DATE_EPOCH)
        execute_process(COMMAND dpkg-parsechangelog -l ${PROJECT_SOURCE_DIR}/res/changelog
                -S Timestamp
            OUTPUT_VARIABLE IMAGE_REGION_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
    endif()
endif()
if(NOT IMAGE_REGION_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(WARNING "No time for the source, so the package carries the times of its "
        "making: set SOURCE_DATE_EPOCH (seconds since 1970), build from a git checkout, or "
        "install dpkg-dev (scripts/install-deps).")
    set(IMAGE_REGION_SOURCE_DATE_EPOCH "")
endif()

# The Qt resource file `qrc` compiled into `target`, the way AUTORCC would, but with every
# resource stamped with the source's time instead of the time its file was checked out.
function(image_region_add_resources target qrc)
    get_filename_component(name ${qrc} NAME_WE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}.cpp)
    set(stamp)
    if(IMAGE_REGION_SOURCE_DATE_EPOCH)
        set(stamp SOURCE_DATE_EPOCH=${IMAGE_REGION_SOURCE_DATE_EPOCH})
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E env ${stamp}
            $<TARGET_FILE:Qt6::rcc> --name ${name} --depfile ${output}.d --output ${output} ${qrc}
        MAIN_DEPENDENCY ${qrc}
        DEPFILE ${output}.d
        COMMENT "Compiling the resources of ${qrc}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()

if(IMAGE_REGION_MAP_BUILD_PATHS)
    add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
    # A build folder inside the source folder is already mapped with it.
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE binary_inside)
    if(NOT binary_inside)
        add_compile_options("-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
    endif()
endif()
