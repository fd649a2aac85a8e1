# Run by CTest before the tests (from the include file velotak_test_suite
# writes): lists the tests of one GoogleTest program and writes the CTest
# file that runs them, one CTest test per GoogleTest suite. A suite of more
# than GROUP_SIZE tests is split into parts of at most GROUP_SIZE tests, so
# that CTest can still run a large suite's parts side by side.
#
# A test program starts in about a second under the sanitizers (loading,
# registering its globals, the leak check at the end), far longer than most
# tests take: one start per suite instead of one per test keeps the start-ups
# from being most of the run.
#
# Inputs: EXECUTABLE, CTEST_FILE, LABEL, SOURCE_DIR, GROUP_SIZE, COST (may be
# empty).

execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listing_result
  TIMEOUT 120)
if(NOT listing_result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${listing_result}):\n${listing}\n${listing_errors}")
endif()

# The listing: "Suite." lines, each followed by its tests indented by two
# spaces; parameters follow as "  # GetParam() = ..." comments.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ #]+)")
    if(suite STREQUAL "")
      continue()
    endif()
    list(APPEND "tests_of_${suite}" "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
  endif()
endforeach()

function(bracket out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

bracket(exe "${EXECUTABLE}")
bracket(env "VELOTAK_SOURCE_DIR=${SOURCE_DIR}")
set(properties "LABELS ${LABEL} ENVIRONMENT ${env}")
if(NOT COST STREQUAL "")
  string(APPEND properties " COST ${COST}")
endif()
set(content "")
foreach(suite IN LISTS suites)
  set(tests ${tests_of_${suite}})
  list(LENGTH tests count)
  if(count EQUAL 0)
    continue()
  endif()
  if(count LESS_EQUAL GROUP_SIZE)
    bracket(name "${suite}")
    bracket(filter "--gtest_filter=${suite}.*")
    string(APPEND content "add_test(${name} ${exe} ${filter})\n")
    string(APPEND content "set_tests_properties(${name} PROPERTIES ${properties})\n")
    continue()
  endif()
  math(EXPR parts "(${count} + ${GROUP_SIZE} - 1) / ${GROUP_SIZE}")
  foreach(part RANGE 1 ${parts})
    math(EXPR first "(${part} - 1) * ${GROUP_SIZE}")
    math(EXPR last "${first} + ${GROUP_SIZE} - 1")
    if(last GREATER_EQUAL count)
      math(EXPR last "${count} - 1")
    endif()
    set(patterns "")
    foreach(index RANGE ${first} ${last})
      list(GET tests ${index} test)
      list(APPEND patterns "${suite}.${test}")
    endforeach()
    list(JOIN patterns ":" patterns)
    bracket(name "${suite}.part${part}")
    bracket(filter "--gtest_filter=${patterns}")
    string(APPEND content "add_test(${name} ${exe} ${filter})\n")
    string(APPEND content "set_tests_properties(${name} PROPERTIES ${properties})\n")
  endforeach()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
