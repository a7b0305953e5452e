# The include floors: production code includes its own folder and the floors below it, never a
# floor above nor another folder of its own floor. Run by ctest as a script (no program to build):
#   cmake -DKESTO_SOURCE_DIR=<checkout> -P tests/include_floors.cmake
# Only `#include "…"` lines are read; a file's floor is that of its top folder, sub-folders
# included. tests/ and bench/ may include anything.

cmake_minimum_required(VERSION 3.25)

# Lowest first. Folders named on one line share a floor and may not include each other.
set(kesto_floors
  "platform"
  "base"
  "storage"
  "todo checkin accounts"
  "model"
  "ui"
  "browser"
  "bridge widget"
  "app")

# Top folders with build files that hold no production code of a floor. Any other top folder with a
# CMakeLists.txt must be given a floor above before the check passes.
set(kesto_unfloored tests bench resources cmake scripts)

if(NOT KESTO_SOURCE_DIR)
  message(FATAL_ERROR "KESTO_SOURCE_DIR is not set")
endif()

set(index 0)
set(floored)
foreach(line IN LISTS kesto_floors)
  string(REPLACE " " ";" folders "${line}")
  foreach(folder IN LISTS folders)
    set(floor_of_${folder} ${index})
    list(APPEND floored ${folder})
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

set(problems)
# A new top folder must be given a floor before its code is checked.
file(GLOB tops LIST_DIRECTORIES true RELATIVE ${KESTO_SOURCE_DIR} ${KESTO_SOURCE_DIR}/*)
foreach(top IN LISTS tops)
  if(IS_DIRECTORY ${KESTO_SOURCE_DIR}/${top} AND EXISTS ${KESTO_SOURCE_DIR}/${top}/CMakeLists.txt
     AND NOT top IN_LIST floored AND NOT top IN_LIST kesto_unfloored)
    list(APPEND problems "folder ${top}/ has no floor")
  endif()
endforeach()

set(found)
foreach(folder IN LISTS floored)
  file(GLOB_RECURSE sources RELATIVE ${KESTO_SOURCE_DIR}
       ${KESTO_SOURCE_DIR}/${folder}/*.h ${KESTO_SOURCE_DIR}/${folder}/*.hpp ${KESTO_SOURCE_DIR}/${folder}/*.c
       ${KESTO_SOURCE_DIR}/${folder}/*.cc ${KESTO_SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${KESTO_SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${include}")
      string(REGEX MATCH "^[^/]+/" target "${header}")
      string(REGEX REPLACE "/$" "" target "${target}")
      if(target STREQUAL "" OR target STREQUAL folder)
        continue()
      endif()
      if(target IN_LIST floored)
        if(floor_of_${target} LESS floor_of_${folder})
          continue()
        endif()
      elseif(NOT target IN_LIST kesto_unfloored)
        # A library's own header reached through its include path.
        continue()
      endif()
      list(APPEND found "${source} -> ${header}")
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES found)

foreach(entry IN LISTS found)
  list(APPEND problems "includes up the floors: ${entry}")
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  list(JOIN kesto_floors " < " order)
  message(FATAL_ERROR "Include floors (${order}):\n  ${text}")
endif()
message(STATUS "Include floors hold")
