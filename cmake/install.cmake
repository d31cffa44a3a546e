# What `cmake --install` lays out.
#
# Linux (GNU layout under the prefix):
#   bin/velok, bin/velok16
#   share/man/man1/velok.1 (velok16.1 a link to it), share/man/man5/velok.ctl.5
#   share/doc/velok/README.md, LICENSE, CHANGELOG.md
#   share/doc/velok/examples/: the sample board (VELOK.CTL, USERS.BBS, the
#     templates with their notes, the empty JAM base mail/NOTICE)
#
# Windows (one folder, as the zip unpacks):
#   velok.exe, velok16.exe, README.md, LICENSE.txt, CHANGELOG.md,
#   manual/ (the pages rendered by cmake/manual.cmake), sample/ (the board)
set(CMAKE_INSTALL_DOCDIR "share/doc/velok" CACHE PATH "Documentation folder (DATAROOTDIR/doc/velok)")
include(GNUInstallDirs)

if(WIN32)
  set(VELOK_INSTALL_BIN .)
  set(VELOK_INSTALL_DOC .)
  set(VELOK_INSTALL_EXAMPLES sample)
else()
  set(VELOK_INSTALL_BIN ${CMAKE_INSTALL_BINDIR})
  set(VELOK_INSTALL_DOC ${CMAKE_INSTALL_DOCDIR})
  set(VELOK_INSTALL_EXAMPLES ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

install(TARGETS velok velok16 RUNTIME DESTINATION ${VELOK_INSTALL_BIN})

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION ${VELOK_INSTALL_DOC})
if(WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${VELOK_INSTALL_DOC} RENAME LICENSE.txt)
else()
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${VELOK_INSTALL_DOC})
endif()

# The sample board, without its run script (a developer's tool).
install(FILES ${CMAKE_SOURCE_DIR}/sample/VELOK.CTL ${CMAKE_SOURCE_DIR}/sample/USERS.BBS
        DESTINATION ${VELOK_INSTALL_EXAMPLES})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sample/templates ${CMAKE_SOURCE_DIR}/sample/mail
        DESTINATION ${VELOK_INSTALL_EXAMPLES})

if(WIN32)
  if(VELOK_RENDERED_PAGES)
    install(FILES ${VELOK_RENDERED_PAGES} DESTINATION manual)
  endif()
else()
  install(FILES ${CMAKE_SOURCE_DIR}/man/velok.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/man/velok.ctl.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
  # velok16 has the same page: man velok16 shows velok(1).
  if(IS_ABSOLUTE "${CMAKE_INSTALL_MANDIR}")
    set(velok_man1 "${CMAKE_INSTALL_MANDIR}/man1")
  else()
    set(velok_man1 "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1")
  endif()
  install(CODE "
    set(link \"\$ENV{DESTDIR}${velok_man1}/velok16.1\")
    message(STATUS \"Installing: \${link} -> velok.1\")
    file(CREATE_LINK velok.1 \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
  ")
endif()
