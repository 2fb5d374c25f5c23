# SPDX-License-Identifier: MIT
# `make package`: a Debian package of what `cmake --install` installs, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME image-region)
set(CPACK_PACKAGE_VENDOR "The image-region developers")
set(CPACK_PACKAGE_CONTACT "The image-region developers <maintainers@imageregion.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show the shape in a bitmap as a region over a picture")
set(CPACK_PACKAGE_DESCRIPTION
    "Image Region opens one window. At every repaint it stretches the picture
051946.jpg over the window, reads the bitmap 503.bmp, takes the colour of its
top-left pixel as the background, and fills the shape of every other pixel,
centred, in dark green. Both pictures are read from the current folder or from
a folder named on the command line; the menu entry starts it on its own sample
pictures.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, found by dpkg-shlibdeps from the binary itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The caption is Japanese; without a CJK font it shows as boxes. Without Qt's Wayland
# plugin, Qt runs the window on a Wayland session through XWayland, without a word: an X11
# window instead of a Wayland one (README.md, "Install").
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_IMAGE_REGION_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageFolders.cmake
    ${CMAKE_CURRENT_LIST_DIR}/PackageComment.cmake)
# Every file in the package, and each archive inside it, gets the source's time
# (Reproducible.cmake), unless cpack itself is run with a SOURCE_DATE_EPOCH.
if(IMAGE_REGION_SOURCE_DATE_EPOCH)
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackSourceDate.cmake)
    file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT
        "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n    set(ENV{SOURCE_DATE_EPOCH} @IMAGE_REGION_SOURCE_DATE_EPOCH@)\nendif()\n"
        @ONLY)
endif()
include(CPack)
