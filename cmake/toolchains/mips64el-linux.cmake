# 64-bit little-endian MIPS Linux (MIPS64r2, n64 ABI). Debian's MIPS
# toolchains use the older NaN encoding, whose quiet bit reads the other way
# round: the processor's own NaN is 0x7FF7FFFFFFFFFFFF, and the NaN the
# program reports is a signalling one to it.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
