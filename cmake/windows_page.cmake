# cmake -DIN=man/velok.1 -DOUT=file -P windows_page.cmake
# Writes the Windows form of a manual page: the page with its register
# `windows` set to 1, so that its ".if \n[windows]" parts (C:\ paths, the
# Task Scheduler, PowerShell) stand in place of the Linux ones. The page must
# set the register to 0 on a line of its own, once.
cmake_minimum_required(VERSION 3.25)
file(READ "${IN}" text)
string(REGEX MATCHALL "(^|\n)\\.nr windows 0\n" found "${text}")
list(LENGTH found count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${IN}: no single line \".nr windows 0\" (found ${count})")
endif()
string(REGEX REPLACE "(^|\n)\\.nr windows 0\n" "\\1.nr windows 1\n" text "${text}")
file(WRITE "${OUT}" "${text}")
