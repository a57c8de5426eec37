// Results that some processor, compiler or runtime we ship on got wrong until
// the build pinned its floating-point rules: fused multiply-add on aarch64,
// POWER, s390x and RISC-V, ARM's positive default NaN, RISC-V's canonical NaN
// for every NaN result, MIPS's older NaN encoding, x87 excess precision on
// 32-bit x86, mingw's 80-bit library sqrt, soft-float arithmetic on armel.
// Every case compares bit patterns (never bytes, which s390x
// orders the other way), so these tests run on every platform, under its
// emulator where there is one. Where a hazard shows at a point of a unit
// table (evaluate_point, check_domain, number_value), it is noted on that
// table's row instead.

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "model/evaluate_point.h"
#include "model/ieee_sqrt.h"
#include "report/format_scientific.h"
#include "scan_text.h"
#include "test_support.h"

// The core library hands its floating-point flags on to whatever links it.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not be evaluated in a wider format");

namespace qel_morvak::test {
namespace {

constexpr std::uint64_t ONE = 0x3FF0000000000000;
constexpr std::uint64_t HALF = 0x3FE0000000000000;

// The NaN an invalid operation gives, by the processor's own rule. x86's is
// negative. MIPS processors of the older encoding, which Debian's MIPS
// toolchains use (they do not define __mips_nan2008), read the quiet bit the
// other way round: their default NaN is 0x7FF7FFFFFFFFFFFF, and the NaN the
// program reports (0xFFF8000000000000) is a signalling one to them, which
// any operation replaces by their default. RISC-V answers every NaN result
// with its canonical NaN. The others pass a NaN operand on.
#if defined(__i386__) || defined(__x86_64__)
constexpr std::uint64_t PROCESSOR_NAN = 0xFFF8000000000000;
#elif defined(__mips__) && !defined(__mips_nan2008)
constexpr std::uint64_t PROCESSOR_NAN = 0x7FF7FFFFFFFFFFFF;
#else
constexpr std::uint64_t PROCESSOR_NAN = 0x7FF8000000000000;
#endif
#if defined(__mips__) && !defined(__mips_nan2008)
constexpr std::uint64_t PRODUCT_WITH_REPORTED_NAN = 0x7FF7FFFFFFFFFFFF;
#elif defined(__riscv)
constexpr std::uint64_t PRODUCT_WITH_REPORTED_NAN = 0x7FF8000000000000;
#else
constexpr std::uint64_t PRODUCT_WITH_REPORTED_NAN = DEFAULT_NAN_BITS;
#endif

// A canary of the toolchain, not a test of the program: it pins what this
// processor does with NaNs, so that a toolchain or processor with another
// encoding is noticed. If it fails, the program is not wrong; read
// ProcessorNaN.NeverReachesTheReport, which must still pass.
TEST(ToolchainCanary, ProcessorNaNIsTheOneItsEncodingGives)
{
    volatile double zero = 0.0;
    volatile double infinity = from_bits(0x7FF0000000000000);
    volatile double reported_nan = from_bits(DEFAULT_NAN_BITS);
    volatile double minus_half = -0.5;
    EXPECT_EQ(hex(bits_of(zero / zero)), hex(PROCESSOR_NAN));
    EXPECT_EQ(hex(bits_of(infinity - infinity)), hex(PROCESSOR_NAN));
    EXPECT_EQ(hex(bits_of(reported_nan * minus_half)), hex(PRODUCT_WITH_REPORTED_NAN));
}

// The one NaN a report holds, dF2/dX1 at X1 = -0, is chosen by the program,
// and its text is read from the bit pattern, so every platform prints the
// same: a product of the root's NaN would print "1.#SNAN0e+000" on a MIPS of
// the older encoding, "1.#QNAN0e+000" on RISC-V.
TEST(ProcessorNaN, NeverReachesTheReport)
{
    for (const std::uint64_t X2 : {std::uint64_t{0}, HALF, ONE, std::uint64_t{0x0000000000000001}}) {
        const SolveResult result = evaluate_point({from_bits(0x8000000000000000), from_bits(X2)});
        EXPECT_EQ(hex(bits_of(result.dF2_dX1)), hex(DEFAULT_NAN_BITS)) << "X2 = " << hex(X2);
        const std::string text(text_of(format_scientific(result.dF2_dX1, true)));
        EXPECT_EQ(text, "-1.#IND00e+000") << "X2 = " << hex(X2);
    }
}

// Subnormal operands and results are kept, not flushed to zero: the modes
// that flush them (VFP's on 32-bit ARM, SSE's when fast-math is linked in)
// must be off. Operands read through volatile so that the processor, not the
// compiler, does the arithmetic.
TEST(Subnormals, AreNotFlushedToZero)
{
    volatile double smallest_normal = from_bits(0x0010000000000000);
    volatile double smallest_subnormal = from_bits(0x0000000000000001);
    volatile double half = 0.5;
    volatile double one = 1.0;
    EXPECT_EQ(hex(bits_of(smallest_normal * half)), hex(0x0008000000000000));
    EXPECT_EQ(hex(bits_of(smallest_subnormal + smallest_subnormal)), hex(0x0000000000000002));
    EXPECT_EQ(hex(bits_of(smallest_subnormal * one)), hex(0x0000000000000001));
    EXPECT_EQ(hex(bits_of(smallest_normal - smallest_subnormal)), hex(0x000FFFFFFFFFFFFF));
}

struct SqrtCase {
    std::uint64_t x;
    std::uint64_t root;
};

class SqrtSpecialValues : public testing::TestWithParam<SqrtCase> {};

TEST_P(SqrtSpecialValues, KeepSignsAndGiveTheDefaultNaN)
{
    EXPECT_EQ(hex(bits_of(ieee_sqrt(from_bits(GetParam().x)))), hex(GetParam().root));
}

INSTANTIATE_TEST_SUITE_P(
    Hazards, SqrtSpecialValues,
    testing::Values(SqrtCase{0x0000000000000000, 0x0000000000000000}, SqrtCase{0x8000000000000000, 0x8000000000000000},
                    SqrtCase{0x7FF0000000000000, 0x7FF0000000000000}, SqrtCase{0xFFF0000000000000, DEFAULT_NAN_BITS},
                    SqrtCase{0xBFF0000000000000, DEFAULT_NAN_BITS}, SqrtCase{0x8000000000000001, DEFAULT_NAN_BITS},
                    // sqrt(2^-1074) = 2^-537 and sqrt(4) = 2, both exact.
                    SqrtCase{0x0000000000000001, 0x1E60000000000000}, SqrtCase{0x4010000000000000, 0x4000000000000000}));

// An unsigned 128-bit integer built from 64-bit halves, since 32-bit x86 has
// no wider type: enough to square a 55-bit integer exactly.
struct Wide {
    std::uint64_t high;
    std::uint64_t low;
};

bool operator<(const Wide& a, const Wide& b)
{
    return a.high < b.high || (a.high == b.high && a.low < b.low);
}

Wide square(std::uint64_t a)
{
    const std::uint64_t low_half = a & 0xFFFFFFFF;
    const std::uint64_t high_half = a >> 32;
    const std::uint64_t low_product = low_half * low_half;
    const std::uint64_t cross = low_half * high_half;
    const std::uint64_t middle = (low_product >> 32) + 2 * (cross & 0xFFFFFFFF);
    return {high_half * high_half + 2 * (cross >> 32) + (middle >> 32), (middle << 32) | (low_product & 0xFFFFFFFF)};
}

int bit_length(std::uint64_t value)
{
    return 64 - std::countl_zero(value);
}

// value x 2^count, which must fit in 128 bits.
Wide shifted(std::uint64_t value, int count)
{
    if (count == 0) {
        return {0, value};
    }
    if (count >= 64) {
        return {value << (count - 64), 0};
    }
    return {value >> (64 - count), value << count};
}

// significand x 2^exponent, exactly, for a positive finite double.
struct Binary {
    std::uint64_t significand;
    int exponent;
};

Binary decompose(double x)
{
    const std::uint64_t bits = bits_of(x);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFF;
    if (biased == 0) {
        return {fraction, -1074};
    }
    return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// r is the correctly rounded root of x exactly when x lies strictly between
// the squares of the midpoints from r to its two neighbours (a root of a
// double is never itself a midpoint). With r = R x 2^e and R of 53 bits, the
// midpoints are (4R - 2) x 2^(e-2) and (4R + 2) x 2^(e-2), except below a
// power of two, where the lower neighbour is nearer: (4R - 1) x 2^(e-2).
testing::AssertionResult is_correctly_rounded_root(double x, double r)
{
    const std::uint64_t r_bits = bits_of(r);
    if (!(r > 0.0) || r_bits >= 0x7FF0000000000000 || (r_bits >> 52) == 0) {
        return testing::AssertionFailure() << "sqrt(" << hex(bits_of(x)) << ") = " << hex(r_bits);
    }
    const Binary root = decompose(r);
    const Binary value = decompose(x);
    const bool power_of_two = root.significand == (std::uint64_t{1} << 52);
    const Wide lower = square(4 * root.significand - (power_of_two ? 1 : 2));
    const Wide upper = square(4 * root.significand + 2);
    // Both sides are then scaled by 2^(2e - 4).
    const int count = value.exponent - (2 * root.exponent - 4);
    if (count < 0 || bit_length(value.significand) + count > 127) {
        return testing::AssertionFailure() << "sqrt(" << hex(bits_of(x)) << ") = " << hex(r_bits) << " is far off";
    }
    const Wide scaled = shifted(value.significand, count);
    if (lower < scaled && scaled < upper) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "sqrt(" << hex(bits_of(x)) << ") = " << hex(r_bits)
                                       << " is not correctly rounded";
}

// The oracle itself, on roots known by hand: it must accept the right one
// and refuse its neighbours.
TEST(CorrectlyRoundedRoot, OracleTellsTheRootFromItsNeighbours)
{
    const double two = 2.0;
    EXPECT_TRUE(is_correctly_rounded_root(4.0, two));
    EXPECT_FALSE(is_correctly_rounded_root(4.0, from_bits(bits_of(two) + 1)));
    EXPECT_FALSE(is_correctly_rounded_root(4.0, from_bits(bits_of(two) - 1)));
    // sqrt(2) = 1.4142135623730951 (0x3FF6A09E667F3BCD) by Python's decimal.
    EXPECT_TRUE(is_correctly_rounded_root(2.0, from_bits(0x3FF6A09E667F3BCD)));
    EXPECT_FALSE(is_correctly_rounded_root(2.0, from_bits(0x3FF6A09E667F3BCC)));
    EXPECT_FALSE(is_correctly_rounded_root(2.0, from_bits(0x3FF6A09E667F3BCE)));
    // Just below 1 and 4 the roots lie below the power of two, within the
    // nearer half-spacing under it.
    EXPECT_TRUE(is_correctly_rounded_root(from_bits(0x3FEFFFFFFFFFFFFF), from_bits(0x3FEFFFFFFFFFFFFF)));
    EXPECT_FALSE(is_correctly_rounded_root(from_bits(0x3FEFFFFFFFFFFFFF), 1.0));
    EXPECT_TRUE(is_correctly_rounded_root(from_bits(0x400FFFFFFFFFFFFF), from_bits(0x3FFFFFFFFFFFFFFF)));
    EXPECT_FALSE(is_correctly_rounded_root(from_bits(0x400FFFFFFFFFFFFF), 2.0));
    EXPECT_TRUE(is_correctly_rounded_root(from_bits(0x0000000000000001), from_bits(0x1E60000000000000)));
    EXPECT_FALSE(is_correctly_rounded_root(from_bits(0x0000000000000001), from_bits(0x1E60000000000001)));
}

// A library sqrt that works in x87's 80-bit format rounds twice and misses
// about 2 inputs in 10,000; a few hundred thousand catch it every time.
TEST(CorrectlyRoundedRoot, HoldsOnSeededRandomInputs)
{
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 300'000; ++i) {
        std::uint64_t bits = 0;
        switch (i % 4) {
        case 0:  // any positive finite double
            bits = 1 + random() % 0x7FEFFFFFFFFFFFFF;
            break;
        case 1:  // [1, 2)
            bits = 0x3FF0000000000000 | (random() & 0xFFFFFFFFFFFFF);
            break;
        case 2:  // [2, 4)
            bits = 0x4000000000000000 | (random() & 0xFFFFFFFFFFFFF);
            break;
        default:  // subnormal
            bits = 1 + random() % 0xFFFFFFFFFFFFF;
            break;
        }
        const double x = from_bits(bits);
        ASSERT_TRUE(is_correctly_rounded_root(x, ieee_sqrt(x)));
    }
}

struct ReadCase {
    const char* text;
    std::uint64_t bits;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.text;
}

class ReaderConversion : public testing::TestWithParam<ReadCase> {};

TEST_P(ReaderConversion, GivesTheNearestDouble)
{
    const ScannedNumber scanned = scan_text(GetParam().text);
    ASSERT_TRUE(scanned.read);
    EXPECT_EQ(scanned.rest, "");
    EXPECT_EQ(hex(bits_of(scanned.value)), hex(GetParam().bits));
}

// Expected bits from Python's correctly rounded float() and its exact
// fractions. The first group fits a conversion by one multiplication or
// division in double arithmetic, which an x87 unit rounds twice (to 64 bits,
// then to 53) and gets one unit wrong; the second lies at or next to the
// midpoint of two doubles.
INSTANTIATE_TEST_SUITE_P(
    Hazards, ReaderConversion,
    testing::Values(ReadCase{"982e-8", 0x3EE4981285E98E79}, ReadCase{"7856e-8", 0x3F14981285E98E79},
                    ReadCase{"24123955e-12", 0x3EF94BB9907CB3DF}, ReadCase{"58475990135e-16", 0x3ED886CFC708D7BD},
                    ReadCase{"54995089825819e-10", 0x40B57B824CAEB77F}, ReadCase{"4037674e21", 0x45AA17C574424245},
                    ReadCase{"897143417528e17", 0x45F21E1F6D3931B7}, ReadCase{"449533954143e21", 0x46B629EA8B8D27FD},
                    // Either side of 1 + 2^-53 (the tie itself is a row of NumberValue).
                    ReadCase{"1.00000000000000011102230246251565404236316680908203124999999999999",
                             0x3FF0000000000000},
                    ReadCase{"1.00000000000000011102230246251565404236316680908203125000000000001",
                             0x3FF0000000000001},
                    // 1 + 3 x 2^-53, ties to even (1 + 2^-51).
                    ReadCase{"1.000000000000000333066907387546962127089500427246093750", 0x3FF0000000000002},
                    // 2^63 + 2^10 ties down to 2^63; one more goes up.
                    ReadCase{"9223372036854776832", 0x43E0000000000000},
                    ReadCase{"9223372036854776833", 0x43E0000000000001},
                    // Rounds up to the smallest normal double (the largest
                    // subnormal below it is a row of NumberValue).
                    ReadCase{"2.2250738585072012e-308", 0x0010000000000000}));

}  // namespace
}  // namespace qel_morvak::test
