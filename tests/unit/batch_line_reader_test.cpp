/*
 * Checks how the batch line reader splits an input into lines and what it makes of each: a point,
 * no point, or the header. lines_of opens one ByteSource over the whole input, calls
 * read_first_line once and then read_point_line for each later line until End, and turns each
 * result into text through describe. The tables compare those texts, so values are compared bit
 * for bit and -0 differs from 0. The tables cover line ends, blanks, number forms, infinity words,
 * the header, a byte order mark and odd bytes; a further test feeds lines of a mebibyte each.
 */
#include "batch/line_reader.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace qel_morvak::test {
namespace {

// What one line gave: its kind and, for a point, the two values.
struct Line {
    // For a point these are the two values read; for the other kinds they stay zero and describe
    // does not show them.
    LineKind kind;
    double x1 = 0.0;
    double x2 = 0.0;
};

Line point(double x1, double x2)
{
    return {LineKind::Point, x1, x2};
}

const Line NO_POINT{LineKind::NoPoint};
const Line HEADER{LineKind::Header};

// Points are shown by their bits, so the sign of a zero or a NaN's pattern counts; the trailing
// "?" covers a kind outside the four named.
std::string describe(const Line& line)
{
    switch (line.kind) {
    case LineKind::Point:
        return "point " + hex_of(line.x1) + " " + hex_of(line.x2);
    case LineKind::NoPoint:
        return "no point";
    case LineKind::Header:
        return "header";
    case LineKind::End:
        return "end";
    }
    return "?";
}

// Every line of the input, as the run reads it: the first may be the header.
std::vector<std::string> lines_of(const std::string& input)
{
    // One source and one number record serve every line of the input, and each read starts where
    // the last one stopped.
    const auto source = std::make_unique<ByteSource>();
    const auto number = std::make_unique<NumberText>();
    open_byte_source(*source, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::vector<std::string> lines;
    // first is true only on the first pass, so only the first line can come back as the header, as
    // HeaderOnlyOnTheFirstLine checks.
    for (bool first = true;; first = false) {
        InputPoint read{};
        const LineKind kind = first ? read_first_line(*source, read, *number) : read_point_line(*source, read, *number);
        if (kind == LineKind::End) {
            return lines;
        }
        lines.push_back(describe({kind, read.X1, read.X2}));
    }
}

struct LinesCase {
    const char* name;
    std::string input;
    std::vector<Line> lines;
};

class BatchLines : public testing::TestWithParam<LinesCase> {};

TEST_P(BatchLines, AreReadAsTheyStand)
{
    const LinesCase& c = GetParam();
    std::vector<std::string> expected;
    // The expected lines go through describe too, so both sides compare as the same kind of text.
    for (const Line& line : c.lines) {
        expected.push_back(describe(line));
    }
    EXPECT_EQ(lines_of(c.input), expected);
}

constexpr double INF = std::numeric_limits<double>::infinity();

// In BeyondTheDoubleRange, 1e400 reads as infinity and 1e-400 as a zero of its sign.
// ByteValuesAndNul passes its length, 12, so the string keeps the NUL and the bytes after it.
// PointAfterAByteOrderMark splits its literal because a hex escape would run on through the digit
// 0. ByteOrderMarkCutShort shows that an incomplete mark spoils only the first line.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchLines,
    testing::Values(
        LinesCase{"Empty", "", {}},
        LinesCase{"OnePoint", "0.25,0\n", {point(0.25, 0.0)}},
        LinesCase{"NoLineEndAtTheEnd", "0.25,0", {point(0.25, 0.0)}},
        LinesCase{"CrLf", "0.25,0\r\n0.5,1\r\n", {point(0.25, 0.0), point(0.5, 1.0)}},
        LinesCase{"CrCutFromItsLf", "0.25,0\r", {point(0.25, 0.0)}},
        LinesCase{"CrInsideALine", "0.25,0\rx\n0.5,1\n", {NO_POINT, point(0.5, 1.0)}},
        LinesCase{"BlanksAndTabsAroundEachNumber", " \t0.25 \t, \t0.5\t \n", {point(0.25, 0.5)}},
        // The script's number reader: every form it reads, read the same.
        LinesCase{"ScriptNumberForms", "+.5,5e-1\n1e,1.\n-0,007\n", {point(0.5, 0.5), point(1.0, 1.0), point(-0.0, 7.0)}},
        LinesCase{"BeyondTheDoubleRange", "1e400,-1e400\n1e-400,-1e-400\n", {point(INF, -INF), point(0.0, -0.0)}},
        LinesCase{"EmptyLines", "\n\r\n0.5,0.5\n", {NO_POINT, NO_POINT, point(0.5, 0.5)}},
        LinesCase{"BlankLine", "  \t\n", {NO_POINT}},
        LinesCase{"Words", "foo\nnan,0\n-NaN,0\n0,nan\n", {NO_POINT, NO_POINT, NO_POINT, NO_POINT}},
        // The rows' infinities, and strtod's words for them, read back.
        LinesCase{"InfinityWords", "inf,-inf\n+INF,Infinity\n -infinity\t,\tinf \n",
                  {point(INF, -INF), point(INF, INF), point(-INF, INF)}},
        LinesCase{"NotInfinityWords", "in,0\ninfinit,0\ninfinityy,0\n--inf,0\n+-inf,0\ninf.5,0\n- inf,0\n",
                  {NO_POINT, NO_POINT, NO_POINT, NO_POINT, NO_POINT, NO_POINT, NO_POINT}},
        LinesCase{"SignsOfNumbers", "-0.5,+0.5\n--0.5,0\n-+0.5,0\n", {point(-0.5, 0.5), NO_POINT, NO_POINT}},
        LinesCase{"HexadecimalIsNotRead", "0x1p-1,0\n0,0x1\n", {NO_POINT, NO_POINT}},
        LinesCase{"MissingNumbers", "0.5,\n,0.5\n0.5\n,\n", {NO_POINT, NO_POINT, NO_POINT, NO_POINT}},
        LinesCase{"OtherSeparators", "0.5;0.5\n0.5 0.5\n0.5\t0.5\n", {NO_POINT, NO_POINT, NO_POINT}},
        LinesCase{"ThirdNumber", "0.5,0.5,0.5\n", {NO_POINT}},
        LinesCase{"TextAfterTheSecondNumber", "0.5,0.5abc\n0.5,0.5 x\n", {NO_POINT, NO_POINT}},
        // Only blanks and tabs: the script's other white space is no blank here.
        LinesCase{"OtherWhiteSpace", "0.5,0.5\v\n\f0.5,0.5\n", {NO_POINT, NO_POINT}},
        LinesCase{"BlankInsideANumber", "0. 5,0.5\n- 0.5,0.5\n", {NO_POINT, NO_POINT}},
        LinesCase{"ByteValuesAndNul", std::string("\x00\xff\x1a\n0.5,0.5\n", 12), {NO_POINT, point(0.5, 0.5)}},
        LinesCase{"LinesGoOnAfterOneOfNoPoint", "foo\n0.5,0.5\n", {NO_POINT, point(0.5, 0.5)}},
        LinesCase{"Header", "x1,x2\n0.5,0.5\n", {HEADER, point(0.5, 0.5)}},
        LinesCase{"HeaderWithCrLf", "x1,x2\r\n0.5,0.5\r\n", {HEADER, point(0.5, 0.5)}},
        LinesCase{"HeaderAlone", "x1,x2", {HEADER}},
        LinesCase{"HeaderOnlyOnTheFirstLine", "0.5,0.5\nx1,x2\n", {point(0.5, 0.5), NO_POINT}},
        LinesCase{"NotQuiteTheHeader", "x 1,x2\n", {NO_POINT}},
        LinesCase{"HeaderWithBlanks", " \tx1 , x2\t \n0.5,0.5\n", {HEADER, point(0.5, 0.5)}},
        LinesCase{"HeaderAfterAByteOrderMark", "\xEF\xBB\xBFx1,x2\n", {HEADER}},
        LinesCase{"PointAfterAByteOrderMark", "\xEF\xBB\xBF" "0.5,0.5\n", {point(0.5, 0.5)}},
        LinesCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", {}},
        LinesCase{"ByteOrderMarkCutShort", "\xEF\xBBx1,x2\n0.5,0.5\n", {NO_POINT, point(0.5, 0.5)}},
        LinesCase{"ByteOrderMarkAfterBlanks", " \xEF\xBB\xBFx1,x2\n", {NO_POINT}},
        LinesCase{"ByteOrderMarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBFx1,x2\n", {NO_POINT}},
        LinesCase{"ByteOrderMarkOnALaterLine", "0.5,0.5\n\xEF\xBB\xBFx1,x2\n", {point(0.5, 0.5), NO_POINT}},
        LinesCase{"HeaderWithMore", "x1,x2,x3\n0.5,0.5\n", {NO_POINT, point(0.5, 0.5)}},
        LinesCase{"HeaderCutShort", "x1\n0.5,0.5\n", {NO_POINT, point(0.5, 0.5)}},
        LinesCase{"HeaderInUpperCase", "X1,X2\n", {HEADER}},
        LinesCase{"HeaderInMixedCase", "x1,X2\n", {HEADER}},
        LinesCase{"OtherNames", "y1,y2\nx2,x1\n", {NO_POINT, NO_POINT}}),
    testing::PrintToStringParamName());

// Lines far longer than any buffer: a number's digits are passed over, and
// a line of no point is skipped to its end, in the same bounded records.
TEST(BatchLines, LongLinesAreReadInBoundedSpace)
{
    // This test uses two mebibyte lines, one of '1' and one of 'x'. A million ones before ",0"
    // overflow to infinity, and "0." followed by a million ones reads as the double nearest to it.
    // Each junk line, the last with no line end, is no point.
    const std::string digits(std::size_t{1} << 20, '1');
    const std::string junk(std::size_t{1} << 20, 'x');
    EXPECT_EQ(lines_of(digits + ",0\n" + junk + "\n0." + digits + ",1\n" + junk),
              (std::vector<std::string>{describe(point(INF, 0.0)), "no point", describe(point(0.1111111111111111, 1.0)),
                                        "no point"}));
}

}  // namespace
}  // namespace qel_morvak::test
