# 32-bit x86 Linux. This kernel does not run 32-bit programs natively, so the
# tests run under QEMU here too.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QEL_MORVAK_TRIPLE i686-linux-gnu)
set(QEL_MORVAK_QEMU qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
