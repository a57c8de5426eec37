# 32-bit ARM Linux, hard-float, with the cross compiler's defaults (ARMv7-A,
# VFPv3-D16, no NEON): double arithmetic is VFP, which has no fused
# multiply-add, and Linux starts every program with VFP's flush-to-zero and
# default-NaN modes off.
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
