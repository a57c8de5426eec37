// The batch program: rows for lines of points on standard input, its exit
// status and its messages, and the fixed design's rows.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch_program.h"
#include "batch_texts.h"
#include "named_cases.h"
#include "process.h"
#include "program.h"

namespace qel_morvak::test {
namespace {

const std::string CORNER_ROW = "1,0,0,1,0,1,0,-0.5,4.5\n";
const std::string USAGE = "usage: qel_morvak_batch [-n] < points > rows\n";
const std::string HELP = USAGE +
                         "Evaluates the two-variable ZDT1 function and its gradient at each X1,X2 line\n"
                         "of standard input; writes one comma-separated row a line on standard output.\n"
                         "\n"
                         "  -n      refuse the points of the notch (X1 - X2 > 0.95) as well\n"
                         "  --help  print this help and exit\n"
                         "\n"
                         "See qel_morvak_batch(1).\n";
const std::string BYTE_ORDER_MARK = "\xEF\xBB\xBF";

struct BatchCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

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
        // The header as spreadsheets and people write it; the output's stays.
        BatchCase{"HeaderInAnyCaseWithBlanks", {}, " X1 ,\tx2 \r\n0.5,0.5\n", BATCH_HEADER + TEMPLATE_ROW, "", 0},
        BatchCase{"HeaderAfterAByteOrderMark", {}, BYTE_ORDER_MARK + "X1,X2\n0.5,0.5\n", BATCH_HEADER + TEMPLATE_ROW, "", 0},
        BatchCase{"PointAfterAByteOrderMark", {}, BYTE_ORDER_MARK + "0.5,0.5\n", BATCH_HEADER + TEMPLATE_ROW, "", 0},
        // Only the very start of the input: later, a mark or a header holds no point.
        BatchCase{"ByteOrderMarkOnALaterLine", {}, "0.5,0.5\n" + BYTE_ORDER_MARK + "0.5,0.5\nX1,X2\n",
                  BATCH_HEADER + TEMPLATE_ROW + EMPTY_ROW + EMPTY_ROW, no_point_message(2) + no_point_message(3), 0},
        BatchCase{"HeaderWithAThirdName", {}, "x1,x2,status\n", BATCH_HEADER + EMPTY_ROW, no_point_message(1), 0},
        // The rows' infinities read back, and the domain rules refuse them;
        // a NaN is no point.
        BatchCase{"InfinityWords", {}, "inf,0.5\n-inf,0.5\n0.5, +INF\nInfinity,-infinity\n",
                  BATCH_HEADER + "inf,0.5,1,,,,,,\n-inf,0.5,1,,,,,,\n0.5,inf,1,,,,,,\ninf,-inf,1,,,,,,\n", "", 0},
        BatchCase{"NotInfinityWords", {}, "infin,0.5\n--inf,0.5\ninf0,0.5\nnan,0.5\n0.5,-NaN\n",
                  BATCH_HEADER + EMPTY_ROW + EMPTY_ROW + EMPTY_ROW + EMPTY_ROW + EMPTY_ROW,
                  no_point_message(1) + no_point_message(2) + no_point_message(3) + no_point_message(4) +
                      no_point_message(5),
                  0},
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
        // Help asked for is the output: nothing is read.
        BatchCase{"Help", {"--help"}, "0.5,0.5\n", HELP, "", 0},
        BatchCase{"HelpWithAnOption", {"-n", "--help"}, "0.5,0.5\n", "", USAGE, 1},
        BatchCase{"FileName", {"points.csv"}, "0.5,0.5\n", "", USAGE, 1}),
    testing::PrintToStringParamName());

// The X1 and X2 fields of every line of a table: a design again.
std::string points_of(const std::string& table)
{
    std::string design;
    for (std::size_t start = 0; start < table.size();) {
        const std::size_t end = table.find('\n', start);
        const std::string line = table.substr(start, end - start);
        const std::size_t first = line.find(',');
        design += line.substr(0, line.find(',', first + 1)) + "\n";
        start = end + 1;
    }
    return design;
}

// A results table's X1 and X2 given back give the same table: every row
// keeps its X1 and X2, infinities and lines of no point included.
TEST(BatchResults, ReadBackAsADesign)
{
    const std::string design = "x1,x2\n0.25,0\n1e999,0.5\n0.5,-1e999\n-0,1e-400\nfoo\n2,0\n0.5,0.5\n";
    const ProgramRun first = run_batch({}, design);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(points_of(first.out), "x1,x2\n0.25,0\ninf,0.5\n0.5,-inf\n-0,0\n,\n2,0\n0.5,0.5\n");
    const ProgramRun again = run_batch({}, points_of(first.out));
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(again.err, first.err);
    EXPECT_EQ(again.status, 0);
}

// The curated design (tests/batch: the vectors' points, boundary and special
// values, other layouts and lines of no point) and the seeded random one of a
// few thousand points that the build writes beside the tests; both with rows
// that tests/batch/make_design.py computed apart from the program. Every
// platform prints these very bytes.
TEST(BatchDesign, EveryPlatformPrintsTheSameRows)
{
    for (const std::string folder : {QEL_MORVAK_E2E_BATCH_DESIGN "/", QEL_MORVAK_E2E_BATCH_RANDOM "/random-"}) {
        const std::string design = read_file(folder + "design.csv");
        ASSERT_FALSE(design.empty()) << folder;
        for (const bool notch : {false, true}) {
            const ProgramRun run =
                run_batch(notch ? std::vector<std::string>{"-n"} : std::vector<std::string>{}, design);
            EXPECT_TRUE(run.out == read_file(folder + (notch ? "rows-n.csv" : "rows.csv")))
                << folder << (notch ? " with -n" : " without -n");
            EXPECT_EQ(run.err, read_file(folder + "messages.txt")) << folder;
            EXPECT_EQ(run.status, 0);
        }
    }
}

}  // namespace
}  // namespace qel_morvak::test
