# Installs the build into a scratch prefix and builds programs on the
# installed C library, as its users do, away from the build tree:
# - examples/evaluate.c with the flags of `pkg-config --cflags --libs
#   qel_morvak`, as C99 with every warning an error;
# - the same with the static library, which needs nothing but the C library
#   and -lm;
# - examples/cmake, a C++ project that finds the installed CMake package.
# Each must print exactly EXPECTED: the bits of qel_morvak_batch for its
# points. Where pagmo is installed, examples/cmake builds
# examples/pagmo_problem.cpp too, which runs NSGA-II on the library and
# checks itself (exit status 0). The shared library must export the qel_morvak_ names and nothing
# else, and name its SONAME.
#
# Run with cmake -P and these -D variables:
#   BUILD_DIR, CONFIG (may be empty), PREFIX, SOURCE_DIR, EXPECTED,
#   C_COMPILER, PKG_CONFIG, GENERATOR, LIBRARY_DIR (relative to the prefix),
#   SHARED_LIBRARY (its file name), SONAME, NM and READELF.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-work)
file(MAKE_DIRECTORY ${PREFIX} ${PREFIX}-work)
set(work ${PREFIX}-work)
set(lib ${PREFIX}/${LIBRARY_DIR})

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

# The names the shared library defines for others, and its SONAME.
execute_process(COMMAND ${NM} -D --defined-only ${lib}/${SHARED_LIBRARY}
  RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
string(REGEX MATCHALL "[^\n]+" symbols "${symbols}")
set(names)
foreach(line IN LISTS symbols)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT status EQUAL 0 OR NOT names STREQUAL "qel_morvak_evaluate;qel_morvak_evaluate_many;qel_morvak_version")
  fail("nm -D --defined-only ${SHARED_LIBRARY} (${status}) lists:\n${names}\n${err}")
endif()
execute_process(COMMAND ${READELF} -d ${lib}/${SHARED_LIBRARY}
  RESULT_VARIABLE status OUTPUT_VARIABLE dynamic)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\) +Library soname: \\[${SONAME}\\]")
  fail("readelf -d ${SHARED_LIBRARY} shows no SONAME ${SONAME}:\n${dynamic}")
endif()

# Runs a program built here and compares its whole output with EXPECTED.
function(expect_output what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ ${EXPECTED} expected)
  if(NOT status STREQUAL "0" OR NOT err STREQUAL "" OR NOT out STREQUAL expected)
    fail("${what}: status ${status}\nstandard error:\n${err}\nstandard output:\n${out}\nexpected:\n${expected}")
  endif()
endfunction()

function(run_checked what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${what} failed (${status}):\n${ARGN}\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# pkg-config finds the .pc file where the installation put it.
run_checked("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${lib}/pkgconfig
  ${PKG_CONFIG} --cflags --libs qel_morvak)
separate_arguments(flags UNIX_COMMAND "${output}")
set(c_flags -std=c99 -Wall -Wextra -Wpedantic -Werror)
run_checked("the C example with pkg-config's flags"
  ${C_COMPILER} ${c_flags} ${SOURCE_DIR}/examples/evaluate.c ${flags} -o ${work}/evaluate_c)
expect_output("examples/evaluate.c on the shared library"
  ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib} ${work}/evaluate_c)
# The docs' command itself, as docs/library.md gives it, run from a folder
# that holds the example, with the installation where pkg-config looks.
file(STRINGS ${SOURCE_DIR}/docs/library.md documented REGEX "^cc -std=c99 ")
find_program(CC_ON_PATH cc)
if(NOT documented)
  fail("docs/library.md gives no cc command")
elseif(CC_ON_PATH)
  file(MAKE_DIRECTORY ${work}/as_documented)
  configure_file(${SOURCE_DIR}/examples/evaluate.c ${work}/as_documented/evaluate.c COPYONLY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${lib}/pkgconfig sh -c "${documented}"
    WORKING_DIRECTORY ${work}/as_documented RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${documented} failed (${status}):\n${out}${err}")
  endif()
  expect_output("the docs' cc command's program"
    ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib} ${work}/as_documented/evaluate)
endif()
run_checked("the C example on the static library"
  ${C_COMPILER} ${c_flags} -I${PREFIX}/include ${SOURCE_DIR}/examples/evaluate.c ${lib}/libqel_morvak.a -lm
  -o ${work}/evaluate_static)
expect_output("examples/evaluate.c on the static library" ${work}/evaluate_static)

# The CMake package, from the prefix alone.
run_checked("configuring examples/cmake" ${CMAKE_COMMAND} -G ${GENERATOR}
  -S ${SOURCE_DIR}/examples/cmake -B ${work}/cmake -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run_checked("building examples/cmake" ${CMAKE_COMMAND} --build ${work}/cmake)
expect_output("examples/cmake" ${work}/cmake/evaluate)

if(EXISTS ${work}/cmake/pagmo_problem)
  run_checked("examples/pagmo_problem.cpp (NSGA-II on the library)" ${work}/cmake/pagmo_problem)
  message(STATUS "examples/pagmo_problem.cpp:\n${output}")
else()
  message(STATUS "pagmo not installed: examples/pagmo_problem.cpp not built")
endif()
