# One static library per folder, its sources picked up by glob so that parallel
# work on different files of a folder does not collide in the build files.
function(velotak_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per test folder; every *.cpp in it is a suite.
# Its tests carry the executable's name as a label, so `ctest -L` can pick folders.
function(velotak_test_suite name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velotak_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELOTAK_SOURCE_DIR=${PROJECT_SOURCE_DIR}" LABELS ${name})
endfunction()

# One benchmark program per file under bench/.
function(velotak_benchmark src)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(base ${src} NAME_WE)
  add_executable(bench_${base} ${src})
  target_link_libraries(bench_${base} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# One libFuzzer target per file under fuzz/, with its seeds in fuzz/corpus/<name>/.
function(velotak_fuzzer src)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(base ${src} NAME_WE)
  add_executable(fuzz_${base} ${src})
  target_link_options(fuzz_${base} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${base} PRIVATE ${ARG_DEPS})
endfunction()
