/*
 * Checks the text the batch program writes. write_double is checked for single doubles, each given
 * by its bits so the value does not depend on how a compiler reads a literal. write_point_row is
 * checked for whole rows with and without the notch, and write_empty_row and the header are
 * checked too. The expected texts show the rules the writer keeps: the shortest digits that read
 * back, inf and -inf, and nan or -nan by the sign bit. A row is nine comma fields: x1, x2, status
 * and six results.
 */
#include "batch/row_format.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace qel_morvak::test {
namespace {

struct DoubleCase {
    const char* name;
    std::uint64_t bits;
    std::string text;
};

class BatchNumberText : public testing::TestWithParam<DoubleCase> {};

TEST_P(BatchNumberText, IsTheShortestThatReadsBack)
{
    const DoubleCase& c = GetParam();
    // MAX_NUMBER_CHARS bounds one number's text; LongestText, at 24 characters, is the longest
    // text in the table.
    char text[MAX_NUMBER_CHARS];
    char* const end = write_double(text, from_bits(c.bits));
    EXPECT_EQ(std::string(text, end), c.text);
}

// LargeInteger stays in fixed notation at 18 digits, where scientific would take 22;
// RoundLargeInteger's 20 digits become the 5 characters of "8e+19".
INSTANTIATE_TEST_SUITE_P(
    Table, BatchNumberText,
    testing::Values(DoubleCase{"Half", 0x3FE0000000000000, "0.5"},
                    DoubleCase{"One", 0x3FF0000000000000, "1"},
                    DoubleCase{"Ten", 0x4024000000000000, "10"},
                    DoubleCase{"Zero", 0x0000000000000000, "0"},
                    DoubleCase{"NegativeZero", 0x8000000000000000, "-0"},
                    DoubleCase{"Tenth", 0x3FB999999999999A, "0.1"},
                    DoubleCase{"NotchLimitNextDouble", 0x3FEE666666666667, "0.9500000000000001"},
                    DoubleCase{"Tiny", 0x01A56E1FC2F8F359, "1e-300"},
                    DoubleCase{"SmallestSubnormal", 0x0000000000000001, "5e-324"},
                    DoubleCase{"GradientOverflowBound", 0x0004000000000000, "5.562684646268003e-309"},
                    DoubleCase{"LongestText", 0x8010000000000000, "-2.2250738585072014e-308"},
                    DoubleCase{"Largest", 0x7FEFFFFFFFFFFFFF, "1.7976931348623157e+308"},
                    DoubleCase{"SteepestFiniteSlope", 0xDFDFFFFFFFFFFFFC, "-6.7039039649712956e+153"},
                    // Fixed notation where it is the shorter, scientific where that is.
                    DoubleCase{"LargeInteger", 0x437B69B4BA630F35, "123456789012345680"},
                    DoubleCase{"RoundLargeInteger", 0x441158E460913D00, "8e+19"},
                    DoubleCase{"PowerOfTen", 0x44B52D02C7E14AF6, "1e+23"},
                    DoubleCase{"Infinity", 0x7FF0000000000000, "inf"},
                    DoubleCase{"NegativeInfinity", 0xFFF0000000000000, "-inf"},
                    // The NaN of an invalid operation keeps its sign bit.
                    DoubleCase{"DefaultNan", DEFAULT_NAN_BITS, "-nan"},
                    DoubleCase{"PositiveQuietNan", 0x7FF8000000000000, "nan"}),
    testing::PrintToStringParamName());

struct RowCase {
    const char* name;
    InputPoint point;
    bool notch;
    std::string row;
};

class BatchRow : public testing::TestWithParam<RowCase> {};

TEST_P(BatchRow, HoldsTheStatusAndTheNumbers)
{
    const RowCase& c = GetParam();
    // ROW_CAPACITY bounds a whole row; the writer returns the end of what it wrote, and the row
    // text includes its line end.
    char row[ROW_CAPACITY];
    char* const end = write_point_row(row, c.point, c.notch);
    EXPECT_EQ(std::string(row, end), c.row);
}

// ZeroX1 and NegativeZeroX1 differ only in the sign of zero, yet one gives -inf in the eighth
// field and the other -nan. A refused point, whether by the notch or for lying outside the square,
// keeps x1 and x2 with status 1 and leaves the six result fields empty.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchRow,
    testing::Values(
        RowCase{"Template", {0.5, 0.5}, false, "0.5,0.5,0,0.5,3.8416876048223,1,0,-1.6583123951777,7.643198949400063\n"},
        RowCase{"ZeroX1", {0.0, 0.5}, false, "0,0.5,0,0,5.5,1,0,-inf,9\n"},
        RowCase{"NegativeZeroX1", {-0.0, 0.5}, false, "-0,0.5,0,-0,5.5,1,0,-nan,9\n"},
        RowCase{"NotchCornerWithoutNotch", {1.0, 0.0}, false, "1,0,0,1,0,1,0,-0.5,4.5\n"},
        RowCase{"NotchCornerWithNotch", {1.0, 0.0}, true, "1,0,1,,,,,,\n"},
        RowCase{"OutsideTheSquare", {2.0, 0.0}, false, "2,0,1,,,,,,\n"},
        RowCase{"Infinite", {std::numeric_limits<double>::infinity(), -0.0}, true, "inf,-0,1,,,,,,\n"}),
    testing::PrintToStringParamName());

TEST(BatchRow, OfNoPointHasEmptyFields)
{
    char row[ROW_CAPACITY];
    char* const end = write_empty_row(row);
    EXPECT_EQ(std::string(row, end), ",,1,,,,,,\n");
}

TEST(BatchRow, HeaderNamesTheNineFields)
{
    EXPECT_EQ(BATCH_OUTPUT_HEADER, "x1,x2,status,f1,f2,df1_dx1,df1_dx2,df2_dx1,df2_dx2\n");
}

}  // namespace
}  // namespace qel_morvak::test
