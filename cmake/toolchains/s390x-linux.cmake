# IBM Z Linux: big-endian, with fused multiply-add.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QEL_MORVAK_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
