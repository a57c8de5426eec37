#include "model/evaluate_point.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace qel_morvak::test {
namespace {

// Expected results are written with 17 significant digits, which pick out
// one double each; the compiler converts them.
struct PointCase {
    const char* name;
    double X1;
    double X2;
    double F2;
    double dF2_dX1;
    double dF2_dX2;
};

class EvaluatePoint : public testing::TestWithParam<PointCase> {};

TEST_P(EvaluatePoint, GivesEveryFieldToTheBit)
{
    const PointCase& c = GetParam();
    const SolveResult result = evaluate_point(InputPoint{c.X1, c.X2});
    EXPECT_EQ(hex_of(result.F1), hex_of(c.X1));
    EXPECT_EQ(hex_of(result.F2), hex_of(c.F2));
    EXPECT_EQ(hex_of(result.dF1_dX1), hex_of(1.0));
    EXPECT_EQ(hex_of(result.dF1_dX2), hex_of(0.0));
    EXPECT_EQ(hex_of(result.dF2_dX1), hex_of(c.dF2_dX1));
    EXPECT_EQ(hex_of(result.dF2_dX2), hex_of(c.dF2_dX2));
}

// x87 arithmetic on 32-bit x86 got some of the worked examples wrong,
// which ones depending on where the compiler spilled its registers: Centre,
// OneOne and NotchCorner among them.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, EvaluatePoint,
    testing::Values(
        PointCase{"Centre", 0.5, 0.5, 3.8416876048223001, -1.6583123951776999, 7.6431989494000634},
        PointCase{"OneZero", 1, 0, 0.0, -0.5, 4.5},
        PointCase{"Origin", 0, 0, 1, -INFINITE, 9},
        PointCase{"ZeroOne", 0, 1, 10, -INFINITE, 9},
        PointCase{"OneOne", 1, 1, 6.8377223398316200, -1.5811388300841898, 7.5769750529242295},
        PointCase{"Quarter", 0.25, 0.75, 6.3580589092924944, -2.7838821814150108, 8.1917761408795133},
        PointCase{"NearNotch", 0.96, 0, 0.020204102886728803, -0.51031036307982880, 4.5909184629902793},
        PointCase{"NotchCorner", 1, 0.05, 0.24584054212077047, -0.60207972893961481, 5.2629534065817012},
        PointCase{"HalfZero", 0.5, 0, 0.29289321881345243, -0.70710678118654757, 5.8180194846605362},
        PointCase{"TinyX1", 1e-300, 0.5, 5.5, -1.1726039399558574e+150, 9}),
    testing::PrintToStringParamName());

// g / X1 overflows exactly up to these bounds; a quotient kept wider would
// stay finite.
INSTANTIATE_TEST_SUITE_P(
    Bounds, EvaluatePoint,
    testing::Values(
        PointCase{"OverflowBoundX2Zero", from_bits(0x0004000000000000), 0, 1, -INFINITE, 9},
        PointCase{"AboveOverflowBoundX2Zero", from_bits(0x0004000000000001), 0, 1, -6.7039039649712956e+153, 9},
        PointCase{"OverflowBoundX2One", from_bits(0x0024000000000000), 1, 10, -INFINITE, 9},
        PointCase{"AboveOverflowBoundX2One", from_bits(0x0024000000000001), 1, 10, -6.7039039649712978e+153, 9},
        // 1 + 9 x X2 still rounds to 1 here, so F2 is exactly zero: X2 x 9
        // rounds to 2^-53 and 1 + 2^-53 ties to 1. A fused multiply-add
        // (aarch64, POWER, s390x and RISC-V contract one unless told not to)
        // keeps the exact product, just above 2^-53, and gives g = 1 + 2^-52.
        PointCase{"LastZeroF2", 1, from_bits(0x3C6C71C71C71C71D), 0.0, -0.5, 4.5},
        // The next X2: g = 1 + 2^-52 and F2 = 2^-53 x g.
        PointCase{"FirstPositiveF2", 1, from_bits(0x3C6C71C71C71C71E), 1.1102230246251568e-16, -0.5, 4.5},
        PointCase{"SubnormalX1", 1e-310, 0, 1, -INFINITE, 9},
        PointCase{"SmallestSubnormalX1", from_bits(1), 1, 10, -INFINITE, 9},
        PointCase{"NegativeZeroX2", 0.5, -0.0, 0.29289321881345243, -0.70710678118654757, 5.8180194846605362}),
    testing::PrintToStringParamName());

// X1 = -0: the root of g / -0 = -infinity is invalid; the NaN must be the
// default one, sign set, whatever the processor's own default NaN is and
// whatever it gives for a product with a NaN: a product with the root's NaN
// keeps it on x86 and ARM but gives RISC-V's positive canonical NaN, so the
// result is chosen rather than computed.
TEST(EvaluatePoint, NegativeZeroX1GivesTheDefaultNaN)
{
    const SolveResult result = evaluate_point(InputPoint{-0.0, 0.5});
    EXPECT_EQ(hex_of(result.F1), hex_of(-0.0));
    EXPECT_EQ(hex_of(result.F2), hex_of(5.5));
    EXPECT_EQ(hex_of(result.dF1_dX1), hex_of(1.0));
    EXPECT_EQ(hex_of(result.dF1_dX2), hex_of(0.0));
    EXPECT_EQ(hex_of(result.dF2_dX1), hex_of(from_bits(0xFFF8000000000000)));
    EXPECT_EQ(hex_of(result.dF2_dX2), hex_of(9.0));
}

// A NaN coordinate, of any sign and payload, quiet or signalling: every
// value it reaches is the default NaN, F1 included where X1 is the NaN; the
// gradient of F1 keeps its constants.
TEST(EvaluatePoint, NanCoordinatesGiveTheDefaultNaN)
{
    const std::uint64_t DEFAULT = 0xFFF8000000000000;
    for (const std::uint64_t nan_bits : {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull,
                                         0xFFF1127DCB817342ull, 0x7FFFFFFFFFFFFFFFull}) {
        const double nan = from_bits(nan_bits);
        SCOPED_TRACE(hex(nan_bits));
        const SolveResult x1_nan = evaluate_point(InputPoint{nan, 0.5});
        const SolveResult x2_nan = evaluate_point(InputPoint{0.25, nan});
        for (const SolveResult& result : {x1_nan, x2_nan}) {
            EXPECT_EQ(hex_of(result.F2), hex(DEFAULT));
            EXPECT_EQ(hex_of(result.dF1_dX1), hex_of(1.0));
            EXPECT_EQ(hex_of(result.dF1_dX2), hex_of(0.0));
            EXPECT_EQ(hex_of(result.dF2_dX1), hex(DEFAULT));
            EXPECT_EQ(hex_of(result.dF2_dX2), hex(DEFAULT));
        }
        EXPECT_EQ(hex_of(x1_nan.F1), hex(DEFAULT));
        EXPECT_EQ(hex_of(x2_nan.F1), hex_of(0.25));
    }
}

}  // namespace
}  // namespace qel_morvak::test
