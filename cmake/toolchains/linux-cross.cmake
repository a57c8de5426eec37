# What every Linux cross build shares: Debian's cross compiler for
# QEL_MORVAK_TRIPLE, its libraries under /usr/<triple>, and user-mode QEMU
# (QEL_MORVAK_QEMU) to run the tests. QEMU finds no target libraries at run
# time, so every executable is static.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QEL_MORVAK_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QEL_MORVAK_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MORVAK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${QEL_MORVAK_QEMU})
