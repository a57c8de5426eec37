# What every Linux cross build shares: the target is named by the toolchain
# file that includes this one, and its row of packaging/targets.tsv gives
# the compiler's triple and the emulator. Debian's cross compiler for the
# triple, its libraries under /usr/<triple>, and user-mode QEMU to run the
# tests, unless the cache says another emulator (-DQEL_MORVAK_QEMU=, empty
# to run them natively). QEMU finds no target libraries at run time, so
# every executable is static.
cmake_path(GET CMAKE_PARENT_LIST_FILE STEM QEL_MORVAK_TARGET)
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
qel_morvak_read_target(${QEL_MORVAK_TARGET})

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QEL_MORVAK_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QEL_MORVAK_TARGET_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MORVAK_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED CACHE{QEL_MORVAK_QEMU})
  set(QEL_MORVAK_QEMU ${QEL_MORVAK_TARGET_EMULATOR})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEL_MORVAK_QEMU})
