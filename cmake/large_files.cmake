# 64-bit file offsets on every POSIX target. On 32-bit Linux (i686, ARM,
# MIPS...) glibc's open, fopen and fstat otherwise refuse a file of 2 GiB or
# more with EOVERFLOW, and a script that size would be "not found". Set for
# the whole project, so that every target, the tests, fuzzers and the
# GoogleTest built for a cross target included, agrees on off_t; the program
# checks that it took (src/system/open_script.cpp). 64-bit targets have 64-bit
# offsets anyway; Windows' C library opens and reads files of any size.
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
