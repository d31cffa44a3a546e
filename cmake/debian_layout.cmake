# Run by CPack after it has installed into its staging folder (a pre-build
# script): gives the .deb Debian's documentation layout, and leaves the other
# packages as they are.
#   share/man/*/*           compressed (gzip -9n); links re-pointed to the .gz
#   share/doc/velok/        copyright (in place of LICENSE), changelog.gz (from
#                           CHANGELOG.md), changelog.Debian.gz
#   share/lintian/overrides/velok
#   bin/*                   without the .comment and .note sections, as
#                           Debian's own packages are stripped
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/velok")
if(NOT EXISTS "${doc}/README.md")
  message(FATAL_ERROR "debian_layout: no ${doc}/README.md in the staging folder")
endif()

function(gzip_file path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debian_layout: gzip ${path} failed")
  endif()
endfunction()

file(GLOB pages "${root}/share/man/man*/*")
foreach(page IN LISTS pages)
  if(IS_SYMLINK "${page}")
    file(READ_SYMLINK "${page}" target)
    file(REMOVE "${page}")
    file(CREATE_LINK "${target}.gz" "${page}.gz" SYMBOLIC)
  else()
    gzip_file("${page}")
  endif()
endforeach()

set(VELOK_VERSION "${CPACK_PACKAGE_VERSION}")
set(VELOK_DEB_VERSION "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(VELOK_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
# The license text as a copyright file field: without its title line, each
# line indented by one blank, an empty line written as " .".
file(READ "${CPACK_VELOK_SOURCE_DIR}/LICENSE" text)
string(REGEX REPLACE "^MIT License\n\n" "" text "${text}")
string(REGEX REPLACE "\n+$" "" text "${text}")
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
set(VELOK_LICENSE_TEXT " ${text}")

file(REMOVE "${doc}/LICENSE")
configure_file("${CPACK_VELOK_SOURCE_DIR}/cmake/debian/copyright.in" "${doc}/copyright" @ONLY)
file(RENAME "${doc}/CHANGELOG.md" "${doc}/changelog")
gzip_file("${doc}/changelog")
configure_file("${CPACK_VELOK_SOURCE_DIR}/cmake/debian/changelog.Debian.in" "${doc}/changelog.Debian" @ONLY)
gzip_file("${doc}/changelog.Debian")

set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_VELOK_SOURCE_DIR}/cmake/debian/lintian-overrides" "${overrides}/velok")
file(CHMOD "${overrides}/velok" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debian_layout: strip ${program} failed")
  endif()
endforeach()
