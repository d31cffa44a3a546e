# The manual pages velok(1) and velok.ctl(5).
#
# Tests: each page renders with groff and passes mandoc's lint without a single
# message, in its Linux form and in its Windows form (the page with its
# register `windows` set: cmake/windows_page.cmake); each form names no
# material of the other host (cmake/host_words.txt); a test whose tool is not
# installed is skipped. One more test checks that the control file page and
# the sample board's VELOK.CTL both name every keyword, and manual.version that
# the pages, both READMEs, the sample templates' README and CONTRIBUTING.md name
# the version CMakeLists.txt sets, wherever they spell the program's identifier
# or a package's name.
#
# The Windows package carries the Windows form of the pages rendered to HTML
# (mandoc), or to plain text (groff) where mandoc is missing, with CR LF line
# ends.
set(VELOK_MAN_PAGES ${CMAKE_SOURCE_DIR}/man/velok.1 ${CMAKE_SOURCE_DIR}/man/velok.ctl.5)

if(VELOK_TESTS)
  foreach(page IN LISTS VELOK_MAN_PAGES)
    get_filename_component(page_name ${page} NAME)
    foreach(tool IN ITEMS groff mandoc words)
      add_test(NAME manual.${page_name}.${tool}
               COMMAND ${CMAKE_COMMAND} -DTOOL=${tool} -DPAGE=${page}
                       -P ${CMAKE_SOURCE_DIR}/cmake/check_manual.cmake)
      add_test(NAME manual.${page_name}.windows.${tool}
               COMMAND ${CMAKE_COMMAND} -DTOOL=${tool} -DPAGE=${page} -DHOST=windows
                       -DWORK=${CMAKE_BINARY_DIR}/manual-check/${tool}
                       -P ${CMAKE_SOURCE_DIR}/cmake/check_manual.cmake)
      set_tests_properties(manual.${page_name}.${tool} manual.${page_name}.windows.${tool}
                           PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
    endforeach()
  endforeach()
  add_test(NAME manual.keywords
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_keywords.cmake)
  set(VELOK_VERSIONED_DOCUMENTS ${VELOK_MAN_PAGES} ${CMAKE_SOURCE_DIR}/README.md
      ${CMAKE_SOURCE_DIR}/README-Windows.txt ${CMAKE_SOURCE_DIR}/CONTRIBUTING.md
      ${CMAKE_SOURCE_DIR}/sample/templates/README)
  add_test(NAME manual.version
           COMMAND ${CMAKE_COMMAND} -DVERSION=${VELOK_VERSION} "-DFILES=${VELOK_VERSIONED_DOCUMENTS}"
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_version.cmake)
  # The check itself, shown failing: the pages against another version.
  add_test(NAME manual.version.other
           COMMAND ${CMAKE_COMMAND} -DVERSION=0.0z "-DFILES=${VELOK_MAN_PAGES}"
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_version.cmake)
  set_tests_properties(manual.version.other PROPERTIES PASS_REGULAR_EXPRESSION
    "velok.1:[0-9]+: 'Velokeeper ${VELOK_VERSION}' is not version 0.0z.*not at version 0.0z")
endif()

if(WIN32)
  find_program(VELOK_MANDOC mandoc)
  find_program(VELOK_GROFF groff)
  set(VELOK_RENDERED_PAGES)
  foreach(page IN LISTS VELOK_MAN_PAGES)
    get_filename_component(page_name ${page} NAME)
    # The page's Windows form (C:\ paths, the Task Scheduler, PowerShell).
    set(form ${CMAKE_BINARY_DIR}/manual-windows/${page_name})
    if(VELOK_MANDOC)
      set(out ${CMAKE_BINARY_DIR}/manual/${page_name}.html)
      set(render ${VELOK_MANDOC} -T html ${form})
    elseif(VELOK_GROFF)
      set(out ${CMAKE_BINARY_DIR}/manual/${page_name}.txt)
      set(render ${VELOK_GROFF} -man -Tascii -P-cbou ${form})
    else()
      message(WARNING "neither mandoc nor groff found: the Windows package will not hold the manual")
      break()
    endif()
    # Rendered, then given CR LF line ends as every text file of the zip.
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual
                               ${CMAKE_BINARY_DIR}/manual-windows
                       COMMAND ${CMAKE_COMMAND} -DIN=${page} -DOUT=${form}
                               -P ${CMAKE_SOURCE_DIR}/cmake/windows_page.cmake
                       COMMAND ${render} > ${out}
                       COMMAND ${CMAKE_COMMAND} -DIN=${out} -DOUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
                       DEPENDS ${page} ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
                               ${CMAKE_SOURCE_DIR}/cmake/windows_page.cmake VERBATIM)
    list(APPEND VELOK_RENDERED_PAGES ${out})
  endforeach()
  add_custom_target(velok_manual ALL DEPENDS ${VELOK_RENDERED_PAGES})
endif()
