# cmake -DTOOL=groff|mandoc -DPAGE=man/velok.1 -P check_manual.cmake
# Renders the page with groff (every warning on, UTF-8 and ASCII) or lints it
# with mandoc; any message at all fails. Prints "SKIPPED:" when the tool is missing.
cmake_minimum_required(VERSION 3.25)
find_program(tool_path ${TOOL})
if(NOT tool_path)
  message("SKIPPED: ${TOOL} is not installed")
  return()
endif()
if(TOOL STREQUAL "groff")
  # UTF-8, and plain ASCII in the C locale as `LC_ALL=C man velok` renders it.
  execute_process(COMMAND ${tool_path} -ww -man -Tutf8 ${PAGE}
                  OUTPUT_QUIET ERROR_VARIABLE messages RESULT_VARIABLE status)
  if(status EQUAL 0 AND messages STREQUAL "")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${tool_path} -ww -man -Tascii ${PAGE}
                    OUTPUT_QUIET ERROR_VARIABLE messages RESULT_VARIABLE status)
  endif()
elseif(TOOL STREQUAL "mandoc")
  execute_process(COMMAND ${tool_path} -T lint ${PAGE}
                  OUTPUT_VARIABLE messages ERROR_VARIABLE messages RESULT_VARIABLE status)
else()
  message(FATAL_ERROR "unknown tool ${TOOL}")
endif()
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  message(FATAL_ERROR "${TOOL} on ${PAGE} (exit status ${status}):\n${messages}")
endif()
message(STATUS "${TOOL}: ${PAGE} is clean")
