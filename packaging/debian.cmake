# The Debian package: "cpack -G DEB" in the build directory packs what the
# install rules put under /usr, and packaging/debian-files.cmake.in then adds
# what Debian's tools (lintian) expect of a binary package: the licence as
# share/doc/spoolsend/copyright, changelog.Debian.gz from
# packaging/changelog.Debian, and the manual page gzipped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spoolsend)
set(CPACK_PACKAGE_VENDOR "spoolsend developers")
# A packager names themselves here; the default is a placeholder address.
set(SPOOLSEND_PACKAGE_MAINTAINER "spoolsend developers <spoolsend@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${SPOOLSEND_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch mail sender for DOS-era mail spools and KA9Q NOS queues")
set(CPACK_PACKAGE_DESCRIPTION "spoolsend delivers the items of a DOS-style outgoing mail spool\n(spool/m????.out, session scripts) or of a KA9Q NOS mail queue to one\nSMTP server over TCP, a serial line or a command, deletes what the server\naccepted, and turns new articles of local newsgroups into mail.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# The package's version is the program's with a Debian revision, and it must
# be the latest entry of packaging/changelog.Debian: a new version needs a
# new entry there.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(SPOOLSEND_DEBIAN_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/changelog.Debian)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog.Debian SPOOLSEND_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT SPOOLSEND_CHANGELOG_TOP MATCHES "^spoolsend \\(${SPOOLSEND_DEBIAN_VERSION}\\) ")
  message(FATAL_ERROR "the latest entry of packaging/changelog.Debian is not version "
                      "${SPOOLSEND_DEBIAN_VERSION}: add an entry for it")
endif()

# Depends from the libraries the program links, when dpkg-shlibdeps (and the
# file(1) tool CPack runs before it) are there; a fixed list otherwise.
find_program(SPOOLSEND_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(SPOOLSEND_FILE_TOOL file)
if(SPOOLSEND_DPKG_SHLIBDEPS AND SPOOLSEND_FILE_TOOL)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libgnutls30 (>= 3.7.3)")
endif()

configure_file(${CMAKE_SOURCE_DIR}/packaging/debian-files.cmake.in
               ${CMAKE_BINARY_DIR}/debian-files.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/debian-files.cmake)
include(CPack)
