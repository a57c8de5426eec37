# Installs the build into a scratch prefix, checks that it holds exactly the
# expected files, each the shipped one (see expect_layout), then runs the
# installed program on the installed example and compares its whole output,
# byte for byte, with the expected report, and the installed batch program
# on the same point. The exit status must be 0 and standard error empty.
#
# Run with cmake -P and these -D variables:
#   BUILD_DIR, CONFIG (may be empty), PREFIX, LAYOUT (see CMakeLists.txt),
#   PROGRAM, BATCH_PROGRAM and EXAMPLE (their paths in the installation),
#   SOURCE_DIR, GZIP, EXPECTED (the report with LF line ends), CRLF (ON
#   where text output ends lines with CR LF), RUN (OFF when the program cannot run here) and
#   EMULATOR (the command that runs it, its words joined by "|", or empty).

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-work)
file(MAKE_DIRECTORY ${PREFIX} ${PREFIX}-work)

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${config_args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("cmake --install failed (${status}):\n${out}${err}")
endif()

expect_layout(${PREFIX} ${PREFIX}-work)

if(NOT RUN)
  message(STATUS "installed files checked; the program cannot run on this machine")
  return()
endif()

# Run away from the build tree: the installed files must be enough.
expect_example_report(${PREFIX}/${PROGRAM} ${PREFIX}/${EXAMPLE} ${PREFIX}-work)

# The installed batch program on the example's point: its header and row,
# with LF line ends on every platform.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(WRITE ${PREFIX}-work/point.csv "x1,x2\n0.5,0.5\n")
execute_process(
  COMMAND ${emulator} ${PREFIX}/${BATCH_PROGRAM}
  INPUT_FILE ${PREFIX}-work/point.csv
  WORKING_DIRECTORY ${PREFIX}-work
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected_rows "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n0.5,0.5,0,0.5,3.8416876048223,1,0,-1.6583123951777,7.643198949400063\n")
if(NOT status STREQUAL "0" OR NOT err STREQUAL "" OR NOT out STREQUAL expected_rows)
  fail("${BATCH_PROGRAM} < point.csv: status ${status}\nstandard error:\n${err}\nstandard output:\n${out}")
endif()
