# The Debian package (make deb, or cpack -G DEB in a build folder): the
# files of the install rules, under /usr, stripped. Its dependencies are
# computed from the libraries the program and the window module link with
# (dpkg-shlibdeps, from dpkg-dev), plus console-data, whose fonts the window
# host and the virtual BIOS read at start.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vague)
set(CPACK_PACKAGE_VERSION "${VAGUE_VERSION_FULL}")
set(CPACK_PACKAGE_VENDOR "vague")
set(CPACK_PACKAGE_CONTACT "vague developers <dev@vague.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-era sine-wave animation of a PCX picture")
# The long description; CPack puts the summary above it as its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vague loads one 320x200, 256-colour PCX picture, shows a French
start screen and animates the picture with a sine wave that travels up
its rows, as a small DOS program did on a PC with VGA and a VESA BIOS.
It runs on a virtual PC of its own, shown in a window, in a terminal,
or headless for scripts.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "console-data")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
