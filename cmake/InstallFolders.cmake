# SPDX-License-Identifier: MIT
# The install makes its folders with mkdir, and the umask of whoever installs cuts down
# whatever mode the install asks for: under umask 077, `sudo cmake --install` would leave
# /usr/local/share/image-region drwx------, and nobody but root could read the samples,
# the icons or the man page. So the install notes, before it copies anything, which of
# its destination folders are not there yet, and at its end makes those drwxr-xr-x.
# Folders that were there before it (/usr/local/share, a private ~/.local/share, the
# prefix itself) keep the modes they had. cpack's staging runs the same steps.

# The first step: `destinations` are relative to the prefix, as install(DESTINATION) takes.
function(image_region_note_new_install_folders destinations)
    install(CODE "
set(_image_region_new_folders)
set(_image_region_destinations [==[${destinations}]==])
foreach(relative IN LISTS _image_region_destinations)
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${relative}\")
    # Up from the destination to the first folder that exists (the root at most).
    while(NOT folder STREQUAL \"\" AND NOT EXISTS \"\${folder}\")
        list(APPEND _image_region_new_folders \"\${folder}\")
        get_filename_component(parent \"\${folder}\" DIRECTORY)
        if(parent STREQUAL folder)
            break()
        endif()
        set(folder \"\${parent}\")
    endwhile()
endforeach()
list(REMOVE_DUPLICATES _image_region_new_folders)")
endfunction()

# The last step, after every file is in place.
function(image_region_open_new_install_folders)
    install(CODE "
foreach(folder IN LISTS _image_region_new_folders)
    if(IS_DIRECTORY \"\${folder}\" AND NOT IS_SYMLINK \"\${folder}\")
        file(CHMOD \"\${folder}\" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()")
endfunction()
