# What `cmake --install` lays out.
#
# Linux (GNU layout under the prefix):
#   bin/velok, bin/velok16
#   share/man/man1/velok.1 (velok16.1 a link to it), share/man/man5/velok.ctl.5
#   share/doc/velok/README.md, LICENSE, CHANGELOG.md
#   share/doc/velok/examples/: the sample board (VELOK.CTL, USERS.BBS, the
#     templates with their notes, the empty JAM base mail/NOTICE)
#   share/doc/velok/examples/schedule/: the scheduling examples of examples/
#     (velok.service, velok.timer, velok.cron, velok.logrotate), enabled nowhere
#
# Windows (one folder, as the zip unpacks: the zip has no top folder, so it
# unpacks into the folder it is unpacked to):
#   velok.exe, velok16.exe, README-Windows.txt (the guide for Windows),
#   README.md, LICENSE.txt, CHANGELOG.md,
#   manual/ (the pages' Windows form rendered by cmake/manual.cmake),
#   sample/ (the board);
#   every text file with CR LF line ends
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

if(WIN32)
  # The text files with CR LF line ends (the templates already have them; the
  # board's binary files are copied as they are).
  set(velok_crlf_files README.md README-Windows.txt CHANGELOG.md LICENSE sample/VELOK.CTL sample/templates/README)
  set(velok_crlf_outputs)
  foreach(name IN LISTS velok_crlf_files)
    set(out ${CMAKE_BINARY_DIR}/crlf/${name})
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${name} -DOUT=${out}
                               -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
                       DEPENDS ${CMAKE_SOURCE_DIR}/${name} ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake VERBATIM)
    list(APPEND velok_crlf_outputs ${out})
  endforeach()
  add_custom_target(velok_crlf ALL DEPENDS ${velok_crlf_outputs})
  set(velok_text ${CMAKE_BINARY_DIR}/crlf)
  install(FILES ${velok_text}/README.md ${velok_text}/README-Windows.txt ${velok_text}/CHANGELOG.md
          DESTINATION ${VELOK_INSTALL_DOC})
  install(FILES ${velok_text}/LICENSE DESTINATION ${VELOK_INSTALL_DOC} RENAME LICENSE.txt)
  install(FILES ${velok_text}/sample/VELOK.CTL ${CMAKE_SOURCE_DIR}/sample/USERS.BBS
          DESTINATION ${VELOK_INSTALL_EXAMPLES})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/sample/templates ${CMAKE_SOURCE_DIR}/sample/mail
          DESTINATION ${VELOK_INSTALL_EXAMPLES} PATTERN README EXCLUDE)
  install(FILES ${velok_text}/sample/templates/README DESTINATION ${VELOK_INSTALL_EXAMPLES}/templates)
else()
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/LICENSE
          DESTINATION ${VELOK_INSTALL_DOC})
  # The sample board, without its run script (a developer's tool).
  install(FILES ${CMAKE_SOURCE_DIR}/sample/VELOK.CTL ${CMAKE_SOURCE_DIR}/sample/USERS.BBS
          DESTINATION ${VELOK_INSTALL_EXAMPLES})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/sample/templates ${CMAKE_SOURCE_DIR}/sample/mail
          DESTINATION ${VELOK_INSTALL_EXAMPLES})
  install(FILES ${CMAKE_SOURCE_DIR}/examples/velok.service ${CMAKE_SOURCE_DIR}/examples/velok.timer
                ${CMAKE_SOURCE_DIR}/examples/velok.cron ${CMAKE_SOURCE_DIR}/examples/velok.logrotate
          DESTINATION ${VELOK_INSTALL_EXAMPLES}/schedule)
endif()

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
