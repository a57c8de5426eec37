# 32-bit x86 Linux. An x86-64 kernel runs its programs directly, unless it
# was built or started without 32-bit support (some virtual machines' are):
# .ci/steps/cross.sh finds out and sets QEL_MORVAK_QEMU empty to run the tests
# natively, which meets the real 32-bit system calls (linux-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
