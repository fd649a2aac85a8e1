# The standard headers most source files include, compiled once per library:
# in C++20 they are most of what a short source file costs the compiler.
set(VELOTAK_LIBRARY_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
  <thread> <unordered_map> <utility> <vector>)

function(velotak_library_pch name)
  # GCC's precompiled headers are some hundred megabytes each; the
  # sanitizer trees, where the build time goes, are clang's.
  if(NOT VELOTAK_LIBRARY_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  # C++ sources only: a C file in the folder would not take these headers.
  set(headers "")
  foreach(header IN LISTS VELOTAK_LIBRARY_PCH_HEADERS)
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${name} PRIVATE ${headers})
  velotak_pch_cacheable(${name})
endfunction()

# Without the time stamp in a precompiled header, a compiler cache can reuse
# what was compiled against it (with CCACHE_SLOPPINESS as the Makefile sets).
function(velotak_pch_cacheable name)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
  endif()
endfunction()

# In an optimised build every page of the program's code that has run once
# stays in its resident memory, and the pages around it come in with it: the
# code is most of what the program costs beside its data. Each function gets
# a section of its own, so that the link drops what nothing calls. The
# libraries whose code runs once in a while (SIZE: the screens, the shell,
# the ICQ session, the store) are compiled for size; those on the path of
# every message (strings, events, the protocols' decoding, the contact
# lists) at -O2; the drawing toolkit and the platform's text and screen
# (SPEED), whose loops run per pixel and per glyph, at the build type's own.
set(VELOTAK_OPTIMISED_CONFIGS Release,RelWithDebInfo,MinSizeRel)
function(velotak_code_size_options name size speed)
  if(VELOTAK_SANITIZE)
    return()
  endif()
  set(optimised "$<CONFIG:${VELOTAK_OPTIMISED_CONFIGS}>")
  if(size)
    target_compile_options(${name} PRIVATE "$<${optimised}:-Os>")
  elseif(NOT speed)
    target_compile_options(${name} PRIVATE "$<${optimised}:-O2>")
  endif()
  target_compile_options(${name} PRIVATE "$<${optimised}:-ffunction-sections;-fdata-sections>")
endfunction()

# One static library per folder, its sources picked up by glob so that parallel
# work on different files of a folder does not collide in the build files.
function(velotak_library name)
  cmake_parse_arguments(ARG "SIZE;SPEED" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_compile_options(${name} PRIVATE ${VELOTAK_LIBRARY_OPTIONS})
    velotak_code_size_options(${name} ${ARG_SIZE} ${ARG_SPEED})
    velotak_library_pch(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Sources on a per-message path: GCC's generic tuning clears and copies small
# blocks there with string instructions (rep stos, rep movs) or byte loops,
# whose start-up costs more than the bytes. Clearing takes vector stores and
# copying the C library's memcpy instead. Other compilers choose well.
function(velotak_short_block_moves)
  # The strategies are x86 options; elsewhere the default stays.
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    return()
  endif()
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS
    "$<$<CXX_COMPILER_ID:GNU>:-mmemset-strategy=vector_loop:2048:noalign,libcall:-1:noalign;-mmemcpy-strategy=libcall:-1:noalign>")
endfunction()

# The headers nearly every test file includes, compiled once per test
# program: at -O0 GoogleTest and GoogleMock alone are about a third of a test
# file's compile time.
set(VELOTAK_TEST_PCH_HEADERS
  <gmock/gmock.h> <gtest/gtest.h>
  <algorithm> <atomic> <chrono> <cstdint> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <sstream> <string> <thread> <vector>)

# The tree's own headers that at least VELOTAK_TEST_PCH_SHARED of the given
# test files include, as they are included: the fixtures and the classes
# under test come with most of a test file's own headers, so they go into the
# folder's precompiled header too.
set(VELOTAK_TEST_PCH_SHARED 2)
function(velotak_shared_test_headers out)
  set(headers "")
  foreach(src IN LISTS ARGN)
    file(STRINGS ${src} lines REGEX "^#include \"[^\"]+\"")
    set(own "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      if(EXISTS "${PROJECT_SOURCE_DIR}/${header}")
        list(APPEND own "${header}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES own)
    foreach(header IN LISTS own)
      string(MAKE_C_IDENTIFIER "${header}" id)
      if(NOT DEFINED users_${id})
        set(users_${id} 0)
      endif()
      math(EXPR users_${id} "${users_${id}} + 1")
      list(APPEND headers "${header}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  set(shared "")
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" id)
    if(users_${id} GREATER_EQUAL VELOTAK_TEST_PCH_SHARED)
      list(APPEND shared "${header}")
    endif()
  endforeach()
  set(${out} ${shared} PARENT_SCOPE)
endfunction()

# The most tests of one GoogleTest suite that one CTest test runs.
set(VELOTAK_TEST_GROUP_SIZE 8)

# One GoogleTest executable per test folder; every *.cpp in it is a suite.
# CTest runs it suite by suite (cmake/WriteTestGroups.cmake lists them when
# CTest starts, after each build); its tests carry the executable's name as
# a label, so `ctest -L` can pick folders. COST, in seconds, is what one of
# its CTest tests is expected to take until CTest has timed them itself: the
# dearest start first, so that none of them is left running alone at the end
# of a fresh tree's run.
function(velotak_test_suite name dir)
  cmake_parse_arguments(ARG "" "COST" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velotak_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(VELOTAK_TEST_PCH)
    # The shared headers go in through one generated header, rewritten only
    # when the list changes. CMake dates the precompiled header's source as
    # the newest file it lists, so a header that joins the list, older than
    # the last build, would otherwise leave the old precompiled one standing
    # and every file of the suite refused by the compiler.
    velotak_shared_test_headers(project_headers ${srcs})
    set(shared "${CMAKE_CURRENT_BINARY_DIR}/${name}_shared_headers.h")
    set(content "#pragma once\n")
    foreach(header IN LISTS project_headers)
      string(APPEND content "#include \"${header}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT "${shared}" CONTENT "${content}" @ONLY)
    target_precompile_headers(${name} PRIVATE ${VELOTAK_TEST_PCH_HEADERS} "${shared}")
    velotak_pch_cacheable(${name})
  endif()

  set(exe "$<TARGET_FILE:${name}>")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_groups.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "\
if(NOT EXISTS \"${exe}\")
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS \"${ctest_file}\" OR NOT \"${ctest_file}\" IS_NEWER_THAN \"${exe}\" OR
   NOT \"${ctest_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
   NOT \"${ctest_file}\" IS_NEWER_THAN \"${PROJECT_SOURCE_DIR}/cmake/WriteTestGroups.cmake\")
  set(EXECUTABLE \"${exe}\")
  set(CTEST_FILE \"${ctest_file}\")
  set(LABEL ${name})
  set(SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(GROUP_SIZE ${VELOTAK_TEST_GROUP_SIZE})
  set(COST \"${ARG_COST}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/WriteTestGroups.cmake\")
endif()
include(\"${ctest_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# One benchmark program per file under bench/.
function(velotak_benchmark src)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(base ${src} NAME_WE)
  add_executable(bench_${base} ${src})
  target_link_libraries(bench_${base} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# One libFuzzer target per file under fuzz/, with its seeds in fuzz/corpus/<name>/.
# Built by the `fuzzers` target only, not with the tests.
function(velotak_fuzzer src)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(base ${src} NAME_WE)
  add_executable(fuzz_${base} EXCLUDE_FROM_ALL ${src})
  target_compile_options(fuzz_${base} PRIVATE ${VELOTAK_LIBRARY_OPTIONS})
  target_link_options(fuzz_${base} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${base} PRIVATE ${ARG_DEPS})
endfunction()
