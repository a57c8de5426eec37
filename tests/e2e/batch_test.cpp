// The batch program: rows for lines of points on standard input, its exit
// status and its messages, and the fixed design's rows.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch_program.h"
#include "batch_texts.h"
#include "case_name.h"
#include "process.h"
#include "program.h"

namespace qel_morvak_e2e {
namespace {

const std::string CORNER_ROW = "1,0,0,1,0,1,0,-0.5,4.5\n";
const std::string USAGE = "usage: qel_morvak_batch [-n] < points > rows\n";

struct BatchCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const BatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class Batch : public testing::TestWithParam<BatchCase> {};

// The output has LF line ends on every platform: no platform_text here.
TEST_P(Batch, PrintsTheRows)
{
    const BatchCase& c = GetParam();
    const ProgramRun run = run_batch(c.arguments, c.input);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Batch,
    testing::Values(
        // A design file's header, two points, one refused and a line of no point.
        BatchCase{"HeaderPointsRefusedAndNoPoint", {}, "x1,x2\n0.25,0\n0.5,0.5\n2,0\nfoo\n",
                  BATCH_HEADER + QUARTER_ROW + TEMPLATE_ROW + "2,0,1,,,,,,\n" + EMPTY_ROW, no_point_message(5), 0},
        BatchCase{"NoInput", {}, "", BATCH_HEADER, "", 0},
        BatchCase{"HeaderAlone", {}, "x1,x2\n", BATCH_HEADER, "", 0},
        BatchCase{"NoHeader", {}, "0.5,0.5\n", BATCH_HEADER + TEMPLATE_ROW, "", 0},
        BatchCase{"NoLineEndAtTheEnd", {}, "0.5,0.5", BATCH_HEADER + TEMPLATE_ROW, "", 0},
        BatchCase{"CrLfAndBlanks", {}, "x1,x2\r\n 0.25\t,\t0 \r\n0.5,0.5\r\n", BATCH_HEADER + QUARTER_ROW + TEMPLATE_ROW, "", 0},
        BatchCase{"NotchOff", {}, "1,0\n", BATCH_HEADER + CORNER_ROW, "", 0},
        BatchCase{"NotchOn", {"-n"}, "1,0\n0.95,0\n", BATCH_HEADER + "1,0,1,,,,,,\n0.95,0,0,0.95,0.025320565519103666,1,0,-0.512989176042577,4.613942544835967\n", "", 0},
        // The slope's infinity, and the NaN of X1 = -0 with its sign.
        BatchCase{"SpecialValues", {}, "0,0.5\n-0,0.5\n1e400,0\n",
                  BATCH_HEADER + "0,0.5,0,0,5.5,1,0,-inf,9\n-0,0.5,0,-0,5.5,1,0,-nan,9\ninf,0,1,,,,,,\n", "", 0},
        // Lines of no point keep their place, and each is named once.
        BatchCase{"LinesOfNoPoint", {}, "\n0.5\nx1,x2\n0.5,0.5\n0x1p-1,0\n",
                  BATCH_HEADER + EMPTY_ROW + EMPTY_ROW + EMPTY_ROW + TEMPLATE_ROW + EMPTY_ROW,
                  no_point_message(1) + no_point_message(2) + no_point_message(3) + no_point_message(5), 0},
        // A Ctrl-Z byte is a byte like another, on Windows too: it ends no input.
        BatchCase{"CtrlZEndsNothing", {}, "0.5,0.5\n\x1a\n0.25,0\n", BATCH_HEADER + TEMPLATE_ROW + EMPTY_ROW + QUARTER_ROW,
                  no_point_message(2), 0},
        BatchCase{"UnknownOption", {"-x"}, "0.5,0.5\n", "", USAGE, 1},
        BatchCase{"OptionTwice", {"-n", "-n"}, "0.5,0.5\n", "", USAGE, 1},
        BatchCase{"OptionInUpperCase", {"-N"}, "0.5,0.5\n", "", USAGE, 1},
        BatchCase{"Help", {"--help"}, "0.5,0.5\n", "", USAGE, 1},
        BatchCase{"FileName", {"points.csv"}, "0.5,0.5\n", "", USAGE, 1}),
    case_name);

std::string design_file(const std::string& name)
{
    return read_file(std::string(QEL_MORVAK_E2E_BATCH_DESIGN) + "/" + name);
}

// A few thousand lines: the vectors' points, boundary and special values,
// seeded random points and lines of no point (tests/batch/make_design.py
// computed the rows apart from the program). Every platform prints these
// very bytes.
TEST(BatchDesign, EveryPlatformPrintsTheSameRows)
{
    const std::string design = design_file("design.csv");
    ASSERT_FALSE(design.empty());
    for (const bool notch : {false, true}) {
        const ProgramRun run = run_batch(notch ? std::vector<std::string>{"-n"} : std::vector<std::string>{}, design);
        EXPECT_TRUE(run.out == design_file(notch ? "rows-n.csv" : "rows.csv")) << (notch ? "with -n" : "without -n");
        EXPECT_EQ(run.err, design_file("messages.txt"));
        EXPECT_EQ(run.status, 0);
    }
}

}  // namespace
}  // namespace qel_morvak_e2e
