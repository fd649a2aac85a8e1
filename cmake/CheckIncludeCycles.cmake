# Fails when the files of the given folders include each other in a circle.
# A header and its source file are one unit (app/CMainWin.h and
# app/CMainWin.cpp are app/CMainWin); unit A depends on unit B when a file of
# A includes a header of B. The units must form a graph without cycles, so
# that each piece can be read, built and tested below the ones that use it.
#
#   cmake -DSOURCE_DIR=<source tree> [-DFOLDERS="app;imcore"] -P CheckIncludeCycles.cmake
#
# Prints every cycle found, each edge with the file that includes.
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR names no folder: '${SOURCE_DIR}'")
endif()
if(NOT FOLDERS)
  set(FOLDERS app imcore)
endif()

function(unit_of file out)
  string(REGEX REPLACE "\\.[^./]+$" "" unit "${file}")
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

function(key_of unit out)
  string(MAKE_C_IDENTIFIER "${unit}" key)
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

# Reads every file once: the units, and per unit the units it includes.
set(units "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
       "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  if(NOT files)
    # A moved tree would otherwise pass without looking at anything.
    message(FATAL_ERROR "no source files under ${SOURCE_DIR}/${folder}")
  endif()
  foreach(file IN LISTS files)
    unit_of("${file}" unit)
    key_of("${unit}" key)
    list(APPEND units "${unit}")
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(header "${CMAKE_MATCH_1}")
      unit_of("${header}" target)
      if(target STREQUAL unit OR NOT EXISTS "${SOURCE_DIR}/${header}")
        continue()
      endif()
      key_of("${target}" target_key)
      if(NOT DEFINED via_${key}_${target_key})
        list(APPEND edges_${key} "${target}")
        set(via_${key}_${target_key} "${file}")
      endif()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES units)

# Units whose every dependency is outside `remaining` cannot be on a cycle:
# drop them until none is left to drop. What stays is on a cycle or leads
# into one.
macro(peel)
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    foreach(unit IN LISTS remaining)
      key_of("${unit}" key)
      set(stuck FALSE)
      foreach(target IN LISTS edges_${key})
        if(target IN_LIST remaining)
          set(stuck TRUE)
          break()
        endif()
      endforeach()
      if(NOT stuck)
        list(REMOVE_ITEM remaining "${unit}")
        set(changed TRUE)
      endif()
    endforeach()
  endwhile()
endmacro()

set(remaining ${units})
set(cycles 0)
peel()
while(remaining)
  # Every unit left has a dependency left, so a walk along them comes back
  # to a unit it passed: the cycle runs from there.
  list(GET remaining 0 unit)
  set(path "")
  while(NOT unit IN_LIST path)
    list(APPEND path "${unit}")
    key_of("${unit}" key)
    foreach(target IN LISTS edges_${key})
      if(target IN_LIST remaining)
        set(unit "${target}")
        break()
      endif()
    endforeach()
  endwhile()
  list(FIND path "${unit}" start)
  list(SUBLIST path ${start} -1 cycle)
  list(APPEND cycle "${unit}")
  math(EXPR cycles "${cycles} + 1")
  message("include cycle ${cycles}:")
  list(LENGTH cycle length)
  math(EXPR last "${length} - 2")
  foreach(index RANGE 0 ${last})
    math(EXPR next "${index} + 1")
    list(GET cycle ${index} from)
    list(GET cycle ${next} to)
    key_of("${from}" from_key)
    key_of("${to}" to_key)
    message("  ${from} -> ${to}  (${via_${from_key}_${to_key}})")
  endforeach()
  # The closing edge is left out, so the next cycle found is another one.
  list(GET cycle -2 from)
  key_of("${from}" from_key)
  list(REMOVE_ITEM edges_${from_key} "${unit}")
  peel()
endwhile()

if(cycles GREATER 0)
  message(FATAL_ERROR "${cycles} include cycle(s) under ${FOLDERS}")
endif()
