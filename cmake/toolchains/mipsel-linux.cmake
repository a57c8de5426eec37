# 32-bit little-endian MIPS Linux (MIPS32r2, o32 ABI, FPXX), with the older
# NaN encoding like mips64el.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
