# Installs the build into a scratch prefix, checks that it holds exactly the
# expected files, each the shipped one (see expect_layout), then runs the
# installed program on the installed example and compares its whole output,
# byte for byte, with the expected report. The exit status must be 0 and
# standard error empty.
#
# Run with cmake -P and these -D variables:
#   BUILD_DIR, CONFIG (may be empty), PREFIX, LAYOUT (see CMakeLists.txt),
#   PROGRAM and EXAMPLE (their paths in the installation), SOURCE_DIR, GZIP,
#   EXPECTED (the report with LF line ends), CRLF (ON where text output ends
#   lines with CR LF), RUN (OFF when the program cannot run here) and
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
