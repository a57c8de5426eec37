#include "system/output.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qel_morvak::test {
namespace {

struct LostOutputCase {
    const char* name;
    int buffering;  // _IOFBF, _IOLBF or _IONBF
};

class LostOutput : public testing::TestWithParam<LostOutputCase> {};

// A terminal makes standard output line-buffered, so every line is written
// at once and its failure is left in the error flag, not in the final flush.
TEST_P(LostOutput, IsReportedByTheFinish)
{
#ifdef _WIN32
    GTEST_SKIP() << "no fork, no /dev/full";
#else
    std::fflush(nullptr);  // nothing of the test's own output is duplicated
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (std::freopen("/dev/full", "w", stdout) == nullptr ||
            std::setvbuf(stdout, nullptr, GetParam().buffering, BUFSIZ) != 0) {
            _exit(2);
        }
        write_output("F1 =  5.000000e-001\n");
        _exit(finish_output() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, LostOutput,
                         testing::Values(LostOutputCase{"FullyBuffered", _IOFBF},
                                         LostOutputCase{"LineBuffered", _IOLBF},
                                         LostOutputCase{"Unbuffered", _IONBF}),
                         [](const testing::TestParamInfo<LostOutputCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qel_morvak::test
