# Makes the packages with cpack into a scratch folder and checks what they
# hold: exactly the installed files (see expect_layout), under the archive's
# top folder, and under /usr in the four .deb packages together (the
# programs', the library's, the -dev and the module's), of which the
# programs' control fields are checked too. The program from the archive must print the expected report.
#
# Run with cmake -P and these -D variables:
#   BUILD_DIR, CONFIG (may be empty), OUT_DIR, LAYOUT, PROGRAM, EXAMPLE,
#   SOURCE_DIR, GZIP, EXPECTED, CRLF, RUN, EMULATOR (as for
#   install_and_run.cmake), WINDOWS (a .zip instead of a .tar.gz and a .deb),
#   STATIC, BUILT_USING (the expected Built-Using field, or empty),
#   DPKG_DEB (empty where dpkg-deb is missing; the .deb is then made but not
#   inspected) and DEB_LAYOUT (what the .deb holds under /usr, as LAYOUT).

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})

set(config_args)
if(CONFIG)
  set(config_args -C ${CONFIG})
endif()
execute_process(
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT_DIR} ${config_args}
  WORKING_DIRECTORY ${BUILD_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("cpack failed (${status}):\n${out}${err}")
endif()

# Unpacks the one package matching pattern into OUT_DIR/<name>, and sets
# <result> to the package's path.
function(unpack_one pattern name result)
  file(GLOB packages ${OUT_DIR}/${pattern})
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    fail("expected one ${pattern} in ${OUT_DIR}, found: ${packages}")
  endif()
  file(MAKE_DIRECTORY ${OUT_DIR}/${name})
  if(pattern MATCHES "deb$")
    execute_process(COMMAND ${DPKG_DEB} -x ${packages} ${OUT_DIR}/${name} RESULT_VARIABLE status)
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${packages}
      WORKING_DIRECTORY ${OUT_DIR}/${name} RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    fail("cannot unpack ${packages}")
  endif()
  set(${result} ${packages} PARENT_SCOPE)
endfunction()

# An archive holds one top folder, named after the package, and the tree in it.
if(WINDOWS)
  set(archive_pattern *.zip)
else()
  set(archive_pattern *.tar.gz)
endif()
unpack_one(${archive_pattern} archive archive)
file(GLOB top LIST_DIRECTORIES true ${OUT_DIR}/archive/*)
list(LENGTH top count)
if(NOT count EQUAL 1 OR NOT IS_DIRECTORY ${top})
  fail("${archive} does not hold one top folder: ${top}")
endif()
file(MAKE_DIRECTORY ${OUT_DIR}/work)
expect_layout(${top} ${OUT_DIR}/work)

if(NOT WINDOWS AND DPKG_DEB)
  # The four packages, unpacked into one tree, hold the installation.
  file(GLOB packages RELATIVE ${OUT_DIR} ${OUT_DIR}/*.deb)
  list(TRANSFORM packages REPLACE "_.*" "")
  list(SORT packages)
  if(NOT packages STREQUAL "libqel-morvak-dev;libqel-morvak1;python3-qel-morvak;qel-morvak")
    fail("cpack makes the packages ${packages}, not qel-morvak, libqel-morvak1, libqel-morvak-dev and python3-qel-morvak")
  endif()
  file(GLOB packages ${OUT_DIR}/*.deb)
  foreach(package IN LISTS packages)
    execute_process(COMMAND ${DPKG_DEB} -x ${package} ${OUT_DIR}/deb RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      fail("cannot unpack ${package}")
    endif()
  endforeach()
  file(GLOB deb ${OUT_DIR}/qel-morvak_*.deb)
  file(GLOB outside LIST_DIRECTORIES true RELATIVE ${OUT_DIR}/deb ${OUT_DIR}/deb/*)
  if(NOT outside STREQUAL "usr")
    fail("the packages hold more than /usr: ${outside}")
  endif()
  set(LAYOUT "${DEB_LAYOUT}")
  expect_layout(${OUT_DIR}/deb/usr ${OUT_DIR}/work)

  set(fields "Package|qel-morvak" "Section|math")
  # A static program depends on nothing, and names the sources of the
  # libraries it holds; a dynamic one gets its libraries listed.
  if(STATIC)
    list(APPEND fields "Depends|" "Built-Using|${BUILT_USING}")
  endif()
  foreach(field_and_value IN LISTS fields)
    string(REPLACE "|" ";" field_and_value "${field_and_value}")
    list(GET field_and_value 0 field)
    list(GET field_and_value 1 value)
    execute_process(COMMAND ${DPKG_DEB} -f ${deb} ${field} OUTPUT_VARIABLE actual OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT actual STREQUAL value)
      fail("${deb}: ${field} is \"${actual}\", expected \"${value}\"")
    endif()
  endforeach()
  foreach(field IN ITEMS Maintainer Description Architecture Version)
    execute_process(COMMAND ${DPKG_DEB} -f ${deb} ${field} OUTPUT_VARIABLE actual OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(actual STREQUAL "")
      fail("${deb}: no ${field} field")
    endif()
  endforeach()
endif()

if(NOT RUN)
  return()
endif()
# The packaged program is stripped; it must still print the same report.
expect_example_report(${top}/${PROGRAM} ${top}/${EXAMPLE} ${OUT_DIR}/work)
