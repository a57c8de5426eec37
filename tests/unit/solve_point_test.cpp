/*
 * Checks solve_point against the domain rules. For each point and notch setting the verdict must
 * match. The six result fields must equal evaluate_point's bits when the point is Inside, and
 * DEFAULT_NAN_BITS in every field otherwise.
 */
#include "model/solve_point.h"

#include <array>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "model/evaluate_point.h"
#include "test_support.h"

namespace qel_morvak::test {
namespace {

// Compares bit patterns, so NaNs and the sign of zero are checked exactly, which == on doubles
// would not do.
std::array<std::uint64_t, 6> bits_of_result(const SolveResult& result)
{
    return {bits_of(result.F1),      bits_of(result.F2),      bits_of(result.dF1_dX1),
            bits_of(result.dF1_dX2), bits_of(result.dF2_dX1), bits_of(result.dF2_dX2)};
}

struct SolveCase {
    const char* name;
    double X1;
    double X2;
    // Whether solve_point also refuses points in the notch: (1, 0) is Inside with this off and
    // InNotch with it on.
    bool notch;
    DomainVerdict verdict;
};

class SolvePoint : public testing::TestWithParam<SolveCase> {};

// The verdict of the domain rules; a point they let through gets the
// model's values to the bit, a refused one six default NaNs.
TEST_P(SolvePoint, GivesTheVerdictThenTheValuesOrDefaultNans)
{
    const SolveCase& c = GetParam();
    const InputPoint point{c.X1, c.X2};
    const SolvedPoint solved = solve_point(point, c.notch);
    EXPECT_EQ(solved.verdict, c.verdict);
    std::array<std::uint64_t, 6> expected;
    if (c.verdict == DomainVerdict::Inside) {
        expected = bits_of_result(evaluate_point(point));
    } else {
        expected.fill(DEFAULT_NAN_BITS);
    }
    EXPECT_EQ(bits_of_result(solved.result), expected);
}

// 1.0000000000000002 is the next double above 1 and is already outside. A NaN X1 passes as Inside.
// A -INFINITE X2 is outside the unit square even with the notch on.
INSTANTIATE_TEST_SUITE_P(
    Table, SolvePoint,
    testing::Values(SolveCase{"Template", 0.5, 0.5, false, DomainVerdict::Inside},
                    SolveCase{"TemplateWithNotch", 0.5, 0.5, true, DomainVerdict::Inside},
                    SolveCase{"NegativeZeroSlopeNan", -0.0, 0.5, false, DomainVerdict::Inside},
                    SolveCase{"NanIsInside", std::numeric_limits<double>::quiet_NaN(), 0.5, true, DomainVerdict::Inside},
                    SolveCase{"CornerWithoutNotch", 1.0, 0.0, false, DomainVerdict::Inside},
                    SolveCase{"CornerInNotch", 1.0, 0.0, true, DomainVerdict::InNotch},
                    SolveCase{"AboveOne", 1.0000000000000002, 0.5, false, DomainVerdict::OutsideUnitSquare},
                    SolveCase{"BelowZeroWithNotch", 0.5, -INFINITE, true, DomainVerdict::OutsideUnitSquare}),
    testing::PrintToStringParamName());

}  // namespace
}  // namespace qel_morvak::test
