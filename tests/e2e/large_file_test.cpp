// A script in a file larger than 32-bit file offsets reach.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "program.h"
#include "texts.h"

namespace qel_morvak::test {
namespace {

// A script at the start of a sparse file of more than 2 GiB: the program
// reads its first block, not the rest. A 32-bit Linux program built without
// 64-bit file offsets cannot open it (under qemu it can: the emulator's own
// calls are 64-bit). Windows' C library reads files of any size.
TEST(LargeFile, ScriptInA2GBFileIsRead)
{
    const ScratchDir dir;
    const std::string path = dir.write("big.txt", TEMPLATE_SCRIPT);
    constexpr off_t SIZE = 2'200'000'000;
    ASSERT_EQ(truncate(path.c_str(), SIZE), 0) << std::strerror(errno);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    ASSERT_EQ(status.st_size, SIZE);
    // Sparse: the file system holds the script's block, not 2 GB of zeros.
    ASSERT_LT(status.st_blocks, 1 << 12) << "the temporary folder's file system wrote the whole file";
    expect_output(run_program({path}), TEMPLATE_REPORT, 0);
}

}  // namespace
}  // namespace qel_morvak::test
