# The house layout: every C++ file (.cpp, .h) of src/, tests/, fuzz/ and bench/ is as
# clang-format 14 writes it with the repository's .clang-format. Another
# clang-format version lays some constructs out differently, so without version
# 14 the check is skipped with its reason (CI installs Debian's clang-format).
#
# Usage: cmake -DSOURCE_DIR=<the repository> [-DFILES=<a;list>] [-DREQUIRED=ON] -P check_format.cmake
# FILES, when given, is checked instead of the tree (the check's own test gives
# it a file laid out wrongly). REQUIRED (CI) fails where the tests would skip.
# Prints clang-format's findings and fails.
cmake_minimum_required(VERSION 3.25)
macro(skip reason)
  if(REQUIRED)
    message(FATAL_ERROR "check_format: ${reason}")
  endif()
  message("SKIPPED: ${reason}")
  return()
endmacro()
find_program(VELOK_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(NOT VELOK_CLANG_FORMAT)
  skip("clang-format 14 is not installed")
endif()
execute_process(COMMAND ${VELOK_CLANG_FORMAT} --version OUTPUT_VARIABLE version)
if(NOT version MATCHES "version 14\\.")
  string(STRIP "${version}" version)
  skip("the layout is clang-format 14's; ${VELOK_CLANG_FORMAT} is ${version}")
endif()

if(NOT SOURCE_DIR OR NOT EXISTS "${SOURCE_DIR}/.clang-format")
  message(FATAL_ERROR "check_format: SOURCE_DIR '${SOURCE_DIR}' holds no .clang-format")
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)

if(NOT FILES)
  set(FILES)
  foreach(folder IN ITEMS src tests fuzz bench)
    file(GLOB_RECURSE found "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
    list(FILTER found EXCLUDE REGEX "/node_modules/")
    list(APPEND FILES ${found})
  endforeach()
  list(SORT FILES)
endif()
list(LENGTH FILES count)

execute_process(COMMAND ${VELOK_CLANG_FORMAT} --dry-run -Werror --style=file ${FILES}
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result ERROR_VARIABLE findings)
if(NOT result EQUAL 0)
  message("${findings}")
  message(FATAL_ERROR "check_format: not as clang-format 14 lays it out; run clang-format -i --style=file on the files named above")
endif()
message("check_format: ${count} files as clang-format 14 lays them out")
