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
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
# The libraries the program links, found by dpkg-shlibdeps from the binary itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The caption is Japanese; without a CJK font it shows as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageFolders.cmake)
include(CPack)
