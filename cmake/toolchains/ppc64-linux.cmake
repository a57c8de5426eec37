# 64-bit big-endian POWER Linux (ELFv1 ABI). POWER has fused multiply-add.
set(CMAKE_SYSTEM_PROCESSOR ppc64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
