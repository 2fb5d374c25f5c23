# SPDX-License-Identifier: MIT
# Run by cpack on the staged files, before it packs them. The install's strip keeps the
# .comment section, the compiler's name and version once for every object linked in,
# which nothing reads at run time; Debian's own packaging (dh_strip) removes it and .note,
# and lintian names a package that keeps it. The program in the package leaves both out.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
    execute_process(
        COMMAND "${CPACK_IMAGE_REGION_OBJCOPY}" --remove-section=.comment --remove-section=.note
            "${program}"
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "objcopy could not remove .comment from ${program}")
    endif()
endforeach()
