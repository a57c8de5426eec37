# What every Linux cross build shares: Debian's cross compiler for
# QEL_MORVAK_TRIPLE, its libraries under /usr/<triple>, and user-mode QEMU
# to run the tests: the target's emulator in packaging/targets.tsv, the
# target being named by its toolchain file, unless the cache says another
# (-DQEL_MORVAK_QEMU=, empty to run them natively). QEMU finds no target
# libraries at run time, so every executable is static.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QEL_MORVAK_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QEL_MORVAK_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MORVAK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED CACHE{QEL_MORVAK_QEMU})
  cmake_path(GET CMAKE_PARENT_LIST_FILE STEM _qel_morvak_target)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../../packaging/targets.tsv _qel_morvak_row
    REGEX "^${_qel_morvak_target}\t")
  list(LENGTH _qel_morvak_row _qel_morvak_rows)
  if(NOT _qel_morvak_rows EQUAL 1)
    message(FATAL_ERROR "packaging/targets.tsv has ${_qel_morvak_rows} rows for the target "
      "${_qel_morvak_target} of ${CMAKE_PARENT_LIST_FILE}, not one")
  endif()
  string(REPLACE "\t" ";" _qel_morvak_row "${_qel_morvak_row}")
  list(GET _qel_morvak_row 2 QEL_MORVAK_QEMU)
  unset(_qel_morvak_target)
  unset(_qel_morvak_row)
  unset(_qel_morvak_rows)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEL_MORVAK_QEMU})
