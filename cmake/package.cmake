# The Debian package (make deb, or cpack -G DEB in a build folder configured
# with CMAKE_INSTALL_PREFIX=/usr): the files of the install rules, under
# /usr, stripped.
#
# The program needs only what it links with itself (libc, libstdc++, libpng,
# zlib, giflib) and console-data, whose fonts the text screen and the
# virtual BIOS read: those are its Depends. The window host (SDL2) and the
# converter (libvips and the libraries behind it) are modules that the
# program loads only when it opens a window or converts, and says plainly
# when their libraries are missing: what they link with is recommended, not
# required, so that a terminal or headless install stays small. Each set is
# computed by dpkg-shlibdeps (from dpkg-dev) from its own binaries when the
# package is made (package_deps.cmake.in). ffmpeg, which --record uses for
# videos, is suggested; the package adds a hack to xscreensaver.
#
# No maintainer scripts: the modules live in a private folder that the
# dynamic linker never searches (below the multiarch library folder, where
# CPack adds no ldconfig calls), and nothing else needs one.

set(VAGUE_PACKAGE_MAINTAINER "The vague project <vague@vague.invalid>"
  CACHE STRING "The package's Maintainer field and the changelog's signature")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vague)
set(CPACK_PACKAGE_VERSION "${VAGUE_VERSION_FULL}")
set(CPACK_PACKAGE_VENDOR "The vague project")
set(CPACK_PACKAGE_CONTACT "${VAGUE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VAGUE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-era sine-wave animation of a PCX picture")
# The long description; CPack puts the summary above it as its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vague loads one 320x200, 256-colour PCX picture, shows a French
start screen and animates the picture with a sine wave that travels up
its rows, as a small DOS program did on a PC with VGA and a VESA BIOS.
It runs on a virtual PC of its own, shown in a window, in a terminal,
or headless for scripts, records the wave as GIF, APNG or video, converts
photos into its kind of picture and runs as a screensaver.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_ENHANCES "xscreensaver")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")

# Depends and Recommends, from the binaries as cpack finds them.
set(vague_deps_program "$<TARGET_FILE:vague>")
set(vague_deps_modules "")
if(VAGUE_HAVE_WINDOW)
  list(APPEND vague_deps_modules "$<TARGET_FILE:vague_window>")
endif()
if(VAGUE_HAVE_CONVERTER)
  list(APPEND vague_deps_modules "$<TARGET_FILE:vague_convert>")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/package_deps.cmake.in
  ${PROJECT_BINARY_DIR}/package_deps.cmake.pre @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package_deps.cmake
  INPUT ${PROJECT_BINARY_DIR}/package_deps.cmake.pre)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package_deps.cmake)

# The changelog, from the version and the history (Debian's name for it).
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/make-changelog.sh ${PROJECT_SOURCE_DIR}
  ${VAGUE_VERSION_FULL} ${VAGUE_PACKAGE_MAINTAINER} ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  RESULT_VARIABLE vague_changelog_status)
if(NOT vague_changelog_status EQUAL 0)
  message(FATAL_ERROR "vague: the changelog could not be made")
endif()
install(FILES ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
