# Fails when a layer below the protocols (platform, foundation, imcore, ui)
# or a screen (screens, app) includes a header of a protocol (ovtp/, icq/).
# Only the program's entry point puts the sessions of each protocol
# together; everything else reaches them through IIm and CContact.
#
#   cmake -DSOURCE_DIR=<source tree> -P CheckLayerIncludes.cmake
#
# Prints each offending file with its include line.
if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR names no folder: '${SOURCE_DIR}'")
endif()

set(layers platform foundation imcore ui screens app)
# The entry point, as paths or folders (ending in /) under the tree.
set(entry_point app/main/ app/WinMain.cpp)
set(protocols ovtp icq)

function(is_entry_point file out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(entry IN LISTS entry_point)
    string(LENGTH "${entry}" length)
    string(SUBSTRING "${file}" 0 ${length} head)
    if(entry MATCHES "/$" AND head STREQUAL entry)
      set(${out} TRUE PARENT_SCOPE)
    elseif(file STREQUAL entry)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

list(JOIN protocols "|" protocol_pattern)
set(violations 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
       "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.hpp" "${SOURCE_DIR}/${layer}/*.c"
       "${SOURCE_DIR}/${layer}/*.cc" "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.inc")
  if(NOT files)
    # A moved tree would otherwise pass without looking at anything.
    message(FATAL_ERROR "no source files under ${SOURCE_DIR}/${layer}")
  endif()
  foreach(file IN LISTS files)
    is_entry_point("${file}" allowed)
    if(allowed)
      continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      # "../ovtp/x.h" reaches the same header as "ovtp/x.h".
      string(REGEX REPLACE "^(\\.\\.?/)+" "" path "${CMAKE_MATCH_1}")
      if(path MATCHES "^(${protocol_pattern})/")
        string(STRIP "${line}" line)
        message("${file}: ${line}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) of a protocol's header outside the entry point")
endif()
