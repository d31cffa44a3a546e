# The scheduling examples in examples/ (a systemd service and timer, a crontab
# line, a logrotate snippet): installed beside the example board, enabled
# nowhere. Tests: cmake/check_examples.cmake; a test whose tool is not
# installed is skipped.
if(VELOK_TESTS)
  foreach(check IN ITEMS units logrotate cron)
    add_test(NAME examples.${check}
             COMMAND ${CMAKE_COMMAND} -DCHECK=${check} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                     -DVELOK=$<TARGET_FILE:velok> -DWORK_DIR=${CMAKE_BINARY_DIR}/examples_check/${check}
                     -P ${CMAKE_SOURCE_DIR}/cmake/check_examples.cmake)
    set_tests_properties(examples.${check} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endforeach()
endif()
