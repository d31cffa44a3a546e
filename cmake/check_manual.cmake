# cmake -DTOOL=groff|mandoc|words -DPAGE=man/velok.1 [-DHOST=windows -DWORK=dir] -P check_manual.cmake
# Renders the page with groff (every warning on, UTF-8 and ASCII) or lints it
# with mandoc; any message at all fails. Prints "SKIPPED:" when the tool is missing.
# With HOST=windows the page's Windows form (cmake/windows_page.cmake, written
# into WORK) is checked, as the zip carries it.
# TOOL=words renders the page as plain text (groff, else mandoc) and fails
# when it names a word of the other host (cmake/host_words.txt: no /usr/,
# crontab or iconv in the Windows form, no schtasks in the Linux one) or, in
# the Windows form, names no C:\velok\ path.
cmake_minimum_required(VERSION 3.25)
if(HOST STREQUAL "windows")
  get_filename_component(page_name ${PAGE} NAME)
  file(MAKE_DIRECTORY ${WORK})
  set(form ${WORK}/${page_name})
  execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${PAGE} -DOUT=${form} -P ${CMAKE_CURRENT_LIST_DIR}/windows_page.cmake
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "no Windows form of ${PAGE}")
  endif()
  set(PAGE ${form})
  set(other linux)
else()
  set(HOST linux)
  set(other windows)
endif()

if(TOOL STREQUAL "words")
  find_program(groff_path groff)
  find_program(mandoc_path mandoc)
  if(groff_path)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${groff_path} -man -Tascii -P-cbou ${PAGE}
                    OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE status)
  elseif(mandoc_path)
    execute_process(COMMAND ${mandoc_path} -T ascii ${PAGE} OUTPUT_VARIABLE text RESULT_VARIABLE status)
    string(ASCII 8 backspace)
    string(REGEX REPLACE ".${backspace}" "" text "${text}")
  else()
    message("SKIPPED: neither groff nor mandoc is installed")
    return()
  endif()
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "${PAGE} does not render (exit status ${status})")
  endif()
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/host_words.txt entries REGEX "^${other}: ")
  set(found)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^${other}: " "" word "${entry}")
    string(FIND "${text}" "${word}" at)
    if(NOT at EQUAL -1)
      list(APPEND found "${word}")
    endif()
  endforeach()
  if(found)
    list(JOIN found ", " found)
    message(FATAL_ERROR "the ${HOST} form of ${PAGE} names ${other} material: ${found}\n"
                        "(put that text into a \".if !\\n[windows]\" block, or \".if \\n[windows]\" for Windows)")
  endif()
  if(HOST STREQUAL "windows" AND NOT text MATCHES "C:\\\\velok\\\\")
    message(FATAL_ERROR "the Windows form of ${PAGE} names no C:\\velok\\ path")
  endif()
  message(STATUS "words: the ${HOST} form of ${PAGE} names no ${other} material")
  return()
endif()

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
