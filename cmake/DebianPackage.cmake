# `cpack -G DEB` in the build folder makes a Debian package of what `cmake --install` puts in
# place, under /usr. The libraries it needs are found in the program by dpkg-shlibdeps.
set(QUORLA_MAINTAINER "Ostrel <ostrel@users.noreply.github.com>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorla)
set(CPACK_PACKAGE_VENDOR Ostrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live EBU R128 loudness meter for an audio input")
# The long description, in lines of Debian's width.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quorla shows, live, how loud the sound arriving at an audio input is,\n"
  "measured by the EBU R128 method. It runs FFmpeg's ebur128 filter on the\n"
  "chosen capture device (PulseAudio or PipeWire) and draws the momentary,\n"
  "short-term and integrated loudness, the loudness range and the true peak:\n"
  "a status line, a level bar and a scrolling graph around the loudness\n"
  "target, red where the true peak passes the limit. From the command line,\n"
  "quorla measure checks whole folders of files without a window: records\n"
  "per file, loudness standards, shards across machines, PDF reports.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORLA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/ostrel/quorla)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Quorla measures nothing without FFmpeg, which it runs as a separate program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS ffmpeg)
# Help > Open the manual shows a PDF.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "evince | pdf-viewer")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The licence: Debian's machine-readable copyright file, with its SPDX identifier.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorla)
# Debian's changelog of the package, compressed as Debian wants it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
               ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/packaging/changelog.Debian >
          ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
add_custom_target(quorla_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorla)
include(CPack)
