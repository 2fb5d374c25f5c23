# SPDX-License-Identifier: MIT
# Run by cpack on the staged files, before it packs them. The install makes its folders
# with mkdir, which the umask of whoever builds cuts down whatever the install asks for:
# under umask 077 the package's folders would be drwx------ and the installed program
# could not be run by anyone but root. Every folder of the package is drwxr-xr-x.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
        file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
