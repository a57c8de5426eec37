# 64-bit Windows with Debian's mingw-w64 cross compiler; the tests run under
# wine. Static linking keeps the C++ runtime DLLs out of wine's search path.
# The compiler is the variant with POSIX threads: GoogleTest needs std::mutex,
# which the win32-threads variant lacks; the program itself uses no threads.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
set(QEL_MORVAK_TARGET x86_64-windows)
qel_morvak_read_target(${QEL_MORVAK_TARGET})

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER ${QEL_MORVAK_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEL_MORVAK_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QEL_MORVAK_TARGET_TRIPLE}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MORVAK_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wine prefix lives in the build folder; the rest of wine's environment
# is the table's (packaging/targets.sh says why).
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${QEL_MORVAK_TARGET_EMULATOR_ENVIRONMENT} ${QEL_MORVAK_TARGET_EMULATOR})
