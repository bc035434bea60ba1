# Builds the layer case TARGET in BUILD_DIR. EXPECT refused: the build must fail on the include
# of HEADER (and on nothing else); EXPECT allowed: the build must succeed.
set(ENV{LC_ALL} C)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "allowed")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} includes ${HEADER}, which its layer may use, and fails:\n${output}")
  endif()
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} builds, though it includes ${HEADER} against the layers")
endif()
# gcc's words for a header not found, then clang's
string(FIND "${output}" "${HEADER}: No such file or directory" at)
if(at EQUAL -1)
  string(FIND "${output}" "'${HEADER}' file not found" at)
endif()
if(at EQUAL -1)
  message(FATAL_ERROR "${TARGET} fails, but not on the include of ${HEADER}:\n${output}")
endif()
message(STATUS "${TARGET}: the include of ${HEADER} is refused")
