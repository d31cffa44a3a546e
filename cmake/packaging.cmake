# The packages, made by CPack (see the package presets):
#   Linux:   velok_1.22a-1_amd64.deb and velok-1.22a-linux-x86_64.tar.gz
#   Windows: velok-1.22a-win64.zip (from the windows preset), without a top folder
# The .deb gets Debian's own documentation layout (compressed manual pages, a
# copyright file, changelog.gz and changelog.Debian.gz) from
# cmake/debian_layout.cmake; the archives hold the plain install tree. The
# version is the one the top CMakeLists.txt sets for the programs.
set(VELOK_PACKAGE_MAINTAINER "The Velokeeper authors <velokeeper@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME velok)
set(CPACK_PACKAGE_VERSION ${VELOK_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velokeeper authors")
set(CPACK_PACKAGE_CONTACT "${VELOK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "security level keeper of a RemoteAccess bulletin board")
set(CPACK_PACKAGE_DESCRIPTION "\
VELOK is the batch tool a sysop runs every night beside the live board.
It walks USERS.BBS, scores every user from posts, calls, transfers and the
days since the last call, moves each eligible user's security level along
the sysop's table, writes the new level back in place, tells the user by a
private message in a JAM message base, writes a statistics report and fills
the ranking bulletins. Two builds: velok and velok16.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME velok-${VELOK_VERSION}-win64)
  # No top folder: unpacked into C:\velok, the programs are C:\velok\velok.exe.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" velok_system)
  set(CPACK_PACKAGE_FILE_NAME velok-${VELOK_VERSION}-${velok_system})

  set(CPACK_DEBIAN_PACKAGE_NAME velok)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELOK_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Read by cmake/debian_layout.cmake, which runs inside CPack.
  set(CPACK_VELOK_SOURCE_DIR ${CMAKE_SOURCE_DIR})
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_layout.cmake)
endif()

include(CPack)
