// A script whose reading fails part way, as on a failing disk, network share
// or device: the run ends with the format message, never with the report of a
// number cut short.

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "named_cases.h"
#include "program.h"
#include "read_faults.h"
#include "texts.h"

namespace qel_morvak::test {
namespace {

// The program reads its script 16 KiB at a time.
constexpr std::size_t BLOCK = 16384;

// The template with X2 = 0.125, padded so that the first block ends after
// "0.1": cut there, the number reads as 0.1.
std::string straddling_script()
{
    const std::string head = TEMPLATE_SCRIPT.substr(0, TEMPLATE_SCRIPT.find("  SET X2"));
    const std::string x2_line = "  SET X2 = 0.125\n  SOLVE F1 F2\nRETURN\n";
    const std::size_t cut = x2_line.find("25");
    return head + std::string(BLOCK - head.size() - cut, ' ') + x2_line;
}

const std::string X2_EIGHTH_REPORT = vector_file("x2_eighth.out");
const std::string X2_TENTH_REPORT = vector_file("x2_tenth.out");

struct ReadFaultCase {
    const char* name;
    // The error strace gives to that read of the script, counted from 1.
    const char* error;
    int read;
    std::string out;
    int status;
};

class ReadFault : public testing::TestWithParam<ReadFaultCase> {};

TEST_P(ReadFault, GivesTheMessageOrTheWholeNumber)
{
    if (const std::string why = read_faults_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ReadFaultCase& c = GetParam();
    const ScratchDir dir;
    const std::string path = dir.write("script.txt", straddling_script());
    expect_output(run_program_under(failing_read_launcher(path, c.error, c.read), {path}), c.out, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadFault,
    testing::Values(
        // The second block would have given "25": X2 is not 0.1.
        ReadFaultCase{"InTheSecondNumber", "EIO", 2, FORMAT_MESSAGE, 1},
        ReadFaultCase{"AtTheFirstRead", "EIO", 1, FORMAT_MESSAGE, 1},
        // An interrupted read is tried again.
        ReadFaultCase{"InterruptedInTheSecondNumber", "EINTR", 2, X2_EIGHTH_REPORT, 0}),
    testing::PrintToStringParamName());

// The end of the input where the error was is still the end: the number
// written there is whole.
TEST(ReadFault, TheSameBytesEndedReadAsTheirNumber)
{
    const ScratchDir dir;
    const std::string script = straddling_script();
    expect_output(run_program({dir.write("cut.txt", script.substr(0, BLOCK))}), X2_TENTH_REPORT, 0);
    expect_output(run_program({dir.write("whole.txt", script)}), X2_EIGHTH_REPORT, 0);
}

}  // namespace
}  // namespace qel_morvak::test
