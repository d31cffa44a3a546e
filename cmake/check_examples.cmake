# cmake -DCHECK=units|logrotate|cron -DSOURCE_DIR=... [-DVELOK=path] -DWORK_DIR=... -P check_examples.cmake
# Checks the scheduling examples in examples/:
#   units      systemd-analyze verify passes velok.service and velok.timer
#              without a message (the service's ExecStart pointed at the built
#              program, the manual pages of its Documentation= on MANPATH);
#   logrotate  logrotate reads velok.logrotate without an error (its su user
#              replaced by the one running the test: the board's user need
#              not exist here);
#   cron       the crontab line of velok.cron stands as it is in README.md and
#              in man/velok.1, so every document gives the same paths.
# Prints "SKIPPED:" when the tool is missing.
cmake_minimum_required(VERSION 3.25)
set(examples ${SOURCE_DIR}/examples)

if(CHECK STREQUAL "units")
  find_program(tool systemd-analyze)
  if(NOT tool)
    message("SKIPPED: systemd-analyze is not installed (Debian package systemd)")
    return()
  endif()
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR}/man/man1 ${WORK_DIR}/man/man5)
  file(COPY_FILE ${SOURCE_DIR}/man/velok.1 ${WORK_DIR}/man/man1/velok.1)
  file(COPY_FILE ${SOURCE_DIR}/man/velok.ctl.5 ${WORK_DIR}/man/man5/velok.ctl.5)
  file(READ ${examples}/velok.service service)
  string(REGEX REPLACE "\nExecStart=/usr/bin/velok\n" "\nExecStart=${VELOK}\n" moved "${service}")
  if(moved STREQUAL service)
    message(FATAL_ERROR "velok.service has no line ExecStart=/usr/bin/velok")
  endif()
  file(WRITE ${WORK_DIR}/velok.service "${moved}")
  file(COPY_FILE ${examples}/velok.timer ${WORK_DIR}/velok.timer)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPATH=${WORK_DIR}/man
                          ${tool} verify ${WORK_DIR}/velok.service ${WORK_DIR}/velok.timer
                  OUTPUT_VARIABLE messages ERROR_VARIABLE messages RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify (exit status ${status}):\n${messages}")
  endif()
  message(STATUS "systemd-analyze: velok.service and velok.timer are clean")

elseif(CHECK STREQUAL "logrotate")
  find_program(tool logrotate PATHS /usr/sbin /sbin)
  if(NOT tool)
    message("SKIPPED: logrotate is not installed (Debian package logrotate)")
    return()
  endif()
  execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND id -gn OUTPUT_VARIABLE group OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  file(READ ${examples}/velok.logrotate config)
  string(REGEX REPLACE "\n( *)su [^\n]*\n" "\n\\1su ${user} ${group}\n" config "${config}")
  file(WRITE ${WORK_DIR}/velok.logrotate "${config}")
  execute_process(COMMAND ${tool} -d -s ${WORK_DIR}/state ${WORK_DIR}/velok.logrotate
                  OUTPUT_VARIABLE messages ERROR_VARIABLE messages RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR messages MATCHES "error:" OR NOT messages MATCHES "Handling 1 logs")
    message(FATAL_ERROR "logrotate -d (exit status ${status}):\n${messages}")
  endif()
  message(STATUS "logrotate: velok.logrotate is clean")

elseif(CHECK STREQUAL "cron")
  # Read as one string: the line holds a ';', which a CMake list would split.
  file(READ ${examples}/velok.cron line)
  string(REGEX REPLACE "(^|\n)#[^\n]*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "\n")
    message(FATAL_ERROR "velok.cron does not hold exactly one crontab line")
  endif()
  foreach(document IN ITEMS README.md man/velok.1)
    file(READ ${SOURCE_DIR}/${document} text)
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${document} does not give the crontab line of examples/velok.cron:\n${line}")
    endif()
  endforeach()
  message(STATUS "cron: README.md and velok(1) give the line of velok.cron")

else()
  message(FATAL_ERROR "unknown check ${CHECK}")
endif()
