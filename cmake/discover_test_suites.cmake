# Run by ctest (through the include file kv_add_test writes): lists the test program's tests and
# declares one ctest test per test suite, which runs the suite's tests in one process.
#
# Inputs: TEST_EXECUTABLE, TEST_TARGET, TEST_WORKING_DIR, TEST_ENVIRONMENT (a ;-list),
# TEST_TIMEOUT (seconds the listing may take), SUITE_TIMEOUT (seconds a suite may run),
# CTEST_FILE (written).

cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_TIMEOUT}
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  string(REPLACE "\n" "\n    " output "${output}")
  message(FATAL_ERROR "Error listing the tests of ${TEST_EXECUTABLE} (${result}):\n    ${output}")
endif()

# gtest prints each suite at the start of a line ("Suite." or "Prefix/Suite/0.", with a comment
# on typed suites), and its tests indented below it.
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(content "")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(enabled FALSE)
    set(pending_suite "${suite}")
  elseif(line MATCHES "^  ([^ ]+)" AND DEFINED pending_suite)
    set(test "${CMAKE_MATCH_1}")
    # A suite whose every test is disabled runs nothing: it is declared disabled, as its tests
    # would be.
    if(NOT test MATCHES "^DISABLED_" AND NOT pending_suite MATCHES "(^|/)DISABLED_")
      set(enabled TRUE)
    endif()
    set(enabled_${pending_suite} ${enabled})
    if(NOT pending_suite IN_LIST names)
      list(APPEND names "${pending_suite}")
    endif()
  endif()
endforeach()

foreach(suite IN LISTS names)
  string(APPEND content
    "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==] TIMEOUT ${SUITE_TIMEOUT}")
  if(NOT enabled_${suite})
    string(APPEND content " DISABLED TRUE")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
cmake_policy(POP)
