# Shared by the install tests' scripts, which run with cmake -P and get
# EXPECTED (the report with LF line ends), CRLF (ON where text output ends
# lines with CR LF) and EMULATOR (the command that runs the program, its
# words joined by "|", or empty).

cmake_minimum_required(VERSION 3.25)

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

# Runs the program on the example in work_dir and fails unless it exits with
# status 0, leaves standard error empty and prints exactly the expected report.
function(expect_example_report program example work_dir)
  file(READ ${EXPECTED} expected_text)
  if(CRLF)
    string(REPLACE "\n" "\r\n" expected_text "${expected_text}")
  endif()
  set(expected ${work_dir}/expected_report.txt)
  set(actual ${work_dir}/actual_report.txt)
  file(WRITE ${expected} "${expected_text}")

  string(REPLACE "|" ";" emulator "${EMULATOR}")
  execute_process(
    COMMAND ${emulator} ${program} ${example}
    WORKING_DIRECTORY ${work_dir}
    RESULT_VARIABLE status OUTPUT_FILE ${actual} ERROR_VARIABLE err)

  set(problems "")
  if(NOT status STREQUAL "0")
    string(APPEND problems "exit status ${status}, expected 0\n")
  endif()
  if(NOT err STREQUAL "")
    string(APPEND problems "standard error not empty:\n${err}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${actual} ${expected} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    file(READ ${actual} actual_text)
    file(READ ${actual} actual_hex HEX)
    file(READ ${expected} expected_hex HEX)
    string(APPEND problems "standard output differs from the expected report\n"
                           "expected:\n${expected_text}\nactual:\n${actual_text}\n"
                           "expected bytes: ${expected_hex}\nactual bytes:   ${actual_hex}\n")
  endif()
  if(problems)
    fail("${program} ${example}:\n${problems}")
  endif()
endfunction()

# Fails unless the tree at root holds exactly the files of LAYOUT (see
# CMakeLists.txt), each equal to its source file, and those marked "gzip"
# compressed with gzip -9n: the header names no file, carries no time and
# says maximum compression, and the content is the source file.
function(expect_layout root work_dir)
  string(REPLACE "|" ";" entries "${LAYOUT}")
  set(expected)
  set(problems "")
  foreach(entry IN LISTS entries)
    string(REPLACE ">" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 source)
    list(GET parts 2 how)
    list(APPEND expected ${file})
    set(installed ${root}/${file})
    if(NOT EXISTS ${installed})
      string(APPEND problems "missing: ${file}\n")
      continue()
    endif()
    if(source STREQUAL "")
      continue()
    endif()
    if(how STREQUAL "gzip")
      file(READ ${installed} header HEX LIMIT 10)
      if(NOT header STREQUAL "1f8b0800000000000203")
        string(APPEND problems "${file}: not made by gzip -9n (header ${header})\n")
      endif()
      set(plain ${work_dir}/decompressed)
      execute_process(COMMAND ${GZIP} -dc ${installed} OUTPUT_FILE ${plain} RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        string(APPEND problems "${file}: gzip -dc failed\n")
        continue()
      endif()
      set(installed ${plain})
    endif()
    # Compared here rather than by a compare_files process a file: an
    # installation holds over a hundred files, checked three times on each
    # of the twelve targets.
    file(READ ${installed} installed_bytes HEX)
    file(READ ${SOURCE_DIR}/${source} source_bytes HEX)
    if(NOT installed_bytes STREQUAL source_bytes)
      string(APPEND problems "${file} differs from ${source}\n")
    endif()
  endforeach()
  file(GLOB_RECURSE actual RELATIVE ${root} LIST_DIRECTORIES false ${root}/*)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    list(JOIN actual "\n  " shown_actual)
    list(JOIN expected "\n  " shown_expected)
    string(APPEND problems "holds\n  ${shown_actual}\nexpected\n  ${shown_expected}\n")
  endif()
  if(problems)
    fail("${root}:\n${problems}")
  endif()
endfunction()
