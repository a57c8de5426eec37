# 64-bit RISC-V Linux. RISC-V has fused multiply-add and answers every NaN
# result with its positive canonical NaN.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
