/*
 * Runs the program with each table's argument list and checks its whole standard output and exit
 * status; another test sends standard output to /dev/full and expects status 1 and an empty
 * standard error.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "named_cases.h"
#include "process.h"
#include "program.h"
#include "texts.h"

namespace qel_morvak::test {
namespace {

// Scripts and their outputs are the rows of the test vectors' table
// (vectors_test.cpp); this file holds the runs that the arguments decide.

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    int status;
};

class ArgumentRuns : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentRuns, PrintExactlyTheExpectedBytes)
{
    const ArgumentCase& c = GetParam();
    expect_output(run_program(c.arguments), c.out, c.status);
}

std::string usage_text()
{
    // Read when the table is built, before any test runs.
    return read_file(std::string(QEL_MORVAK_E2E_EXPECTED) + "/usage.txt");
}

// With two arguments only an exact "-n" first is accepted, and anything else, "-N" or a path, is
// echoed verbatim as an unknown option; a lone argument is always a path, even "-n", and a
// directory is not found.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentRuns,
    testing::Values(
        ArgumentCase{"NoArgumentShowsUsage", {}, usage_text(), 0},
        ArgumentCase{"TooMany", {"-n", "a", "b"}, "\nError: too many arguments.\n\n", 1},
        ArgumentCase{"PathBeforeOption", {"point.txt", "-n"}, "\nError: unknown option \"point.txt\".\n\n", 1},
        ArgumentCase{"UpperCaseOption", {"-N", "point.txt"}, "\nError: unknown option \"-N\".\n\n", 1},
        ArgumentCase{"PercentSignsUnchanged", {"%s%n", "p"}, "\nError: unknown option \"%s%n\".\n\n", 1},
        ArgumentCase{"LoneOptionIsAPath", {"-n"}, "\nError: input file \"-n\" not found.\n\n", 1},
        ArgumentCase{"EmptyPath", {""}, "\nError: input file \"\" not found.\n\n", 1},
        ArgumentCase{"Directory", {"."}, "\nError: input file \".\" not found.\n\n", 1},
        ArgumentCase{"MissingFile", {"no/such/file"}, "\nError: input file \"no/such/file\" not found.\n\n", 1}),
    testing::PrintToStringParamName());

// A caller who redirects into a full disk must not read success from a cut report.
TEST(OutputFailure, LostOutputIsExitStatusOne)
{
    const ScratchDir dir;
    const std::string script = dir.write("point.txt", TEMPLATE_SCRIPT);
    // A report, the usage text and an error message each lose their bytes to the full device, and
    // each must still end with status 1.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{script}, std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
        const ProgramRun run = run_program(arguments, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
}  // namespace qel_morvak::test
