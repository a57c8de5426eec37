# 32-bit ARM Linux, soft-float ABI, with the cross compiler's defaults
# (ARMv5TE, no floating-point unit): every double operation, square root
# included, is a call into libgcc's software routines, which round to nearest
# like the hardware does.
set(CMAKE_SYSTEM_PROCESSOR armel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
