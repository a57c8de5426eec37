# 64-bit little-endian POWER Linux. POWER has fused multiply-add.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
