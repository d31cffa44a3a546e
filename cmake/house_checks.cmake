# The house rules CI keeps, as tests: the layer order of src/ (check_layers.cmake)
# and the layout of the C++ (check_format.cmake, clang-format 14). Each check
# also runs on a fixture that breaks its rule, and that test passes only when
# the check fails there with its finding.
if(VELOK_TESTS)
  add_test(NAME layers.src
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/src -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
  add_test(NAME layers.upward_include
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/data/layers
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
  set_tests_properties(layers.upward_include PROPERTIES PASS_REGULAR_EXPRESSION
    "console/console.cpp:5 includes run/velok.h: console may use only the modules below it, and run is above it.*1 include\\(s\\) against the layer order")
  add_test(NAME layers.sideways_include
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/data/layers_sideways
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
  set_tests_properties(layers.sideways_include PROPERTIES PASS_REGULAR_EXPRESSION
    "output/report.cpp:6 includes notices/jam.h: output may use only the modules below it, and notices stands beside it.*1 include\\(s\\) against the layer order")

  add_test(NAME format.tree
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/check_format.cmake)
  set_tests_properties(format.tree PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  add_test(NAME format.misformatted
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                   -DFILES=${CMAKE_SOURCE_DIR}/tests/data/format/misformatted.cpp.txt
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_format.cmake)
  set_tests_properties(format.misformatted PROPERTIES
    PASS_REGULAR_EXPRESSION "misformatted.cpp.txt:4:4: error: code should be clang-formatted.*check_format: not as clang-format 14"
    SKIP_REGULAR_EXPRESSION "SKIPPED:")
endif()
