# Run after a test executable is linked (cmake -P): lists its tests and writes OUT, a CTest file
# that adds one test per test suite, run in one process (--gtest_filter=Suite.*). A process per
# test would start the executable, its libraries and the Qt application once for every test:
# under the sanitizers that start costs more than most tests. A suite whose name starts with
# DISABLED_ is left out, as the test program leaves it out.
# Variables: EXE, OUT, TEST_SOURCE_DIR (the tests' source folder), LABEL (may be empty).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${EXE} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  # a suite's line starts in the first column: "Name." or "Prefix/Name/0.  # TypeParam = ..."
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
if(NOT suites)
  message(FATAL_ERROR "${EXE} lists no tests:\n${listing}")
endif()
set(props "ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen]=] ENVIRONMENT_MODIFICATION")
string(APPEND props " [=[QY_TEST_SOURCE_DIR=set:${TEST_SOURCE_DIR}]=]")
if(LABEL)
  string(APPEND props " LABELS [=[${LABEL}]=]")
endif()
set(content "")
foreach(suite IN LISTS suites)
  string(APPEND content "add_test([=[${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
                        "set_tests_properties([=[${suite}]=] PROPERTIES ${props})\n")
endforeach()
# written only when it changed, and whole at once: ctest may read it while a build runs
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}.new" "${content}")
file(RENAME "${OUT}.new" "${OUT}")
