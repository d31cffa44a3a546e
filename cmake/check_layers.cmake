# The layer order of src/: every #include "module/..." in a module's file names
# the module itself or one below it in this order, lowest first:
#
#   platform < console < config < users < template < board < notices, output < run < main
#
# notices and output stand side by side: neither may use the other. What both
# need of the board (a base's four file names, the table of the night's files
# and which setting names each, the output guard) is board's. bytes.h, at the
# root of src/, is below every module. A folder of src/ that is not in the
# order fails the check until it is given its place here and in
# CONTRIBUTING.md's layout.
#
# Usage: cmake -DSOURCE_DIR=<folder holding the modules, normally src> -P check_layers.cmake
# Prints each include that goes up or sideways (file, line, the module it
# names) and fails.
cmake_minimum_required(VERSION 3.25)
# One entry per layer, lowest first; modules side by side are joined by a comma.
set(VELOK_LAYERS platform console config users template board "notices,output" run main)
set(VELOK_MODULES "")
set(rank 0)
foreach(layer IN LISTS VELOK_LAYERS)
  string(REPLACE "," ";" side_by_side "${layer}")
  foreach(module IN LISTS side_by_side)
    list(APPEND VELOK_MODULES "${module}")
    set(VELOK_RANK_${module} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_layers: SOURCE_DIR '${SOURCE_DIR}' is not a folder")
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
list(SORT sources)
set(problems 0)
set(checked 0)
foreach(source IN LISTS sources)
  if(NOT source MATCHES "^([a-z0-9_]+)/")
    continue()  # bytes.h and other files at the root include no module
  endif()
  set(module "${CMAKE_MATCH_1}")
  list(FIND VELOK_MODULES "${module}" known)
  if(known EQUAL -1)
    message("check_layers: ${source}: module '${module}' has no place in the layer order")
    math(EXPR problems "${problems} + 1")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    math(EXPR checked "${checked} + 1")
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"/]+)/([^\"]*)\"")
      continue()  # "bytes.h"
    endif()
    set(used "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
    list(FIND VELOK_MODULES "${used}" listed)
    if(listed EQUAL -1)
      message("check_layers: ${source} includes ${header}: '${used}' is not a module of the layer order")
      math(EXPR problems "${problems} + 1")
      continue()
    endif()
    if(used STREQUAL module OR VELOK_RANK_${used} LESS VELOK_RANK_${module})
      continue()
    endif()
    if(VELOK_RANK_${used} EQUAL VELOK_RANK_${module})
      set(why "${used} stands beside it")
    else()
      set(why "${used} is above it")
    endif()
    # The line number: the lines before the include's first place, plus one.
    file(READ "${SOURCE_DIR}/${source}" text)
    string(FIND "${text}" "${line}" offset)
    string(SUBSTRING "${text}" 0 ${offset} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks at)
    math(EXPR at "${at} + 1")
    message("check_layers: ${source}:${at} includes ${header}: ${module} may use only the modules below it, and ${why}")
    math(EXPR problems "${problems} + 1")
  endforeach()
endforeach()

string(REPLACE ";" " < " order "${VELOK_LAYERS}")
string(REPLACE "," ", " order "${order}")
if(problems GREATER 0)
  message(FATAL_ERROR "check_layers: ${problems} include(s) against the layer order ${order}")
endif()
message("check_layers: ${checked} includes in ${SOURCE_DIR} keep the layer order ${order}")
