// The batch program's rows against runs of the template script, in one
// process (see batch_contract.h).

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "batch_contract.h"
#include "scan_text.h"
#include "test_support.h"

namespace qel_morvak::test {
namespace {

// One table row: a name for the listing, and the two texts as they stand in the batch line; any
// infinity words among them go to the script as 1e999 through script_number_text.
struct PointTexts {
    const char* name;
    std::string x1;
    std::string x2;
};

// Each pair is tried without and with the notch. The line must first read as a point, because
// batch_contract_breach returns empty for a line of no point, so a misread line would otherwise
// pass without any comparison.
void expect_contract(const std::string& x1, const std::string& x2)
{
    for (const bool notch : {false, true}) {
        const std::string line = x1 + "," + x2 + "\n";
        EXPECT_TRUE(batch_row_of_line(line, notch).is_point) << line;
        EXPECT_EQ(batch_contract_breach(line, notch), "") << line << (notch ? "with -n" : "without -n");
    }
}

class BatchContract : public testing::TestWithParam<PointTexts> {};

TEST_P(BatchContract, RowAgreesWithTheScriptRun)
{
    expect_contract(GetParam().x1, GetParam().x2);
}

// Points at the square's corners and edges, at the notch limit and the doubles either side of it,
// values beyond the double range, number forms the script's reader accepts such as "1e" and "+.5",
// and two texts of thousands of digits.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchContract,
    testing::Values(PointTexts{"Template", "0.5", "0.5"},
                    PointTexts{"Corners", "1", "0"},
                    PointTexts{"TopLeft", "0", "1"},
                    PointTexts{"ZeroSlopeInfinite", "0", "0.5"},
                    PointTexts{"NegativeZeroSlopeNan", "-0", "0.5"},
                    PointTexts{"NegativeZeroX2", "0.5", "-0.0"},
                    PointTexts{"HalfUpInTheFormat", "0.50390625", "0"},
                    PointTexts{"CarryIntoTheExponent", "0.99999996", "0"},
                    PointTexts{"Tiny", "1e-300", "0.5"},
                    PointTexts{"SmallestSubnormal", "4.9406564584124654e-324", "0"},
                    PointTexts{"OverflowBound", "5.562684646268003e-309", "0"},
                    PointTexts{"AboveOverflowBound", "5.5626846462680035e-309", "0"},
                    PointTexts{"OverflowBoundX2One", "5.562684646268003e-308", "1"},
                    PointTexts{"NotchLimit", "0.95", "0"},
                    PointTexts{"NotchNextDouble", "0.9500000000000001", "0"},
                    PointTexts{"NotchRoundedDifference", "1", "0.05"},
                    PointTexts{"NotchTieToEven", "1", "0.04999999999999999"},
                    PointTexts{"NotchBeyondTie", "1", "0.04999999999999998"},
                    PointTexts{"AboveOne", "1.0000000000000002", "0.5"},
                    PointTexts{"BelowZero", "-4.9e-324", "0.5"},
                    PointTexts{"Infinite", "1e400", "0.5"},
                    PointTexts{"NegativeInfinite", "0.5", "-1e400"},
                    PointTexts{"InfinityWords", "inf", "-Infinity"},
                    PointTexts{"SignedInfinityWord", "0.5", "+INF"},
                    PointTexts{"UnderflowToNegativeZero", "-1e-400", "0.5"},
                    PointTexts{"OutsideBeforeNotch", "1.5", "0.2"},
                    PointTexts{"F2Zero", "1", "1.2335811384723962e-17"},
                    PointTexts{"F2JustAboveZero", "1", "1.2335811384723963e-17"},
                    PointTexts{"ScriptForms", "+.5", "5e-1"},
                    PointTexts{"ExponentWithoutDigits", "1e", "1."},
                    PointTexts{"ExponentMarkerAndSign", "1e+", "0.5E-"},
                    PointTexts{"LeadingZeros", "007e-3", "000.25"},
                    PointTexts{"MidpointTiesToEven", "1.00000000000000011102230246251565404236316680908203125", "0"},
                    PointTexts{"MidpointAndMore", "1.000000000000000111022302462515654042363166809082031250001", "0"},
                    PointTexts{"ManyDigits", "0." + std::string(5000, '3'), "0." + std::string(3000, '9')}),
    testing::PrintToStringParamName());

// The texts that set X1 and X2 in a vector's script, as the script's
// reader delimits them; false when the script has no such number.
bool number_after(const std::string& script, const std::string& name, std::string& text)
{
    // Each "SET" is tried in turn, searching again one byte further on, so "SETUP" and settings of
    // other names are passed over; the name may follow SET with or without white space between
    // them.
    for (std::size_t at = script.find("SET"); at != std::string::npos; at = script.find("SET", at + 1)) {
        std::size_t i = at + 3;
        // The six C white-space bytes, the script's set, not the batch reader's blanks and tabs.
        auto skip_white_space = [&] {
            while (i < script.size() && std::string_view(" \t\r\n\v\f").find(script[i]) != std::string_view::npos) {
                ++i;
            }
        };
        skip_white_space();
        if (script.compare(i, name.size(), name) != 0) {
            continue;
        }
        i += name.size();
        skip_white_space();
        if (i >= script.size() || script[i] != '=') {
            continue;
        }
        ++i;
        skip_white_space();
        // The number is the longest text scan_text reads from here, ending where its rest begins,
        // so for "SET X1 = 0.5\n" the text is "0.5". The first SET of the name whose number does
        // not read ends the search with false.
        const ScannedNumber scanned = scan_text(std::string_view(script).substr(i));
        if (!scanned.read) {
            return false;
        }
        text = script.substr(i, script.size() - i - scanned.rest.size());
        return true;
    }
    return false;
}

TEST(BatchContract, HoldsForEveryTestVector)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QEL_MORVAK_UNIT_VECTORS)) {
        if (entry.path().extension() != ".txt") {
            continue;
        }
        // Read whole and in binary, so carriage returns reach the scan unchanged.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string x1;
        std::string x2;
        // A vector without readable X1 and X2 settings is skipped, not failed; the trace names the
        // file in any failure.
        if (number_after(script, "X1", x1) && number_after(script, "X2", x2)) {
            SCOPED_TRACE(entry.path().filename().string());
            expect_contract(x1, x2);
            ++checked;
        }
    }
    // The folder was found and read.
    EXPECT_GT(checked, 0) << QEL_MORVAK_UNIT_VECTORS;
}

// Seeded, so that a failure repeats: points of the square, near its edges
// and beyond them, as texts of several forms. (The benchmark's design of a
// million points is checked the same way: bench/batch_floor.cpp --check.)
TEST(BatchContract, HoldsForRandomPoints)
{
    // A fixed seed gives the same draws, and so the same lines, on every run.
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<int> kind(0, 5);
    // Each value takes one of six forms at random, so three times in six it is to_chars' shortest
    // text. The buffer fits the widest case, %.25f of the largest finite double, about 309 digits
    // plus 26. That form writes 1e-300 as zeros, so the line may carry a different number from the
    // one drawn, and the check takes it as it stands.
    auto text_of = [&](double value) {
        char text[400];
        const int form = kind(random);
        if (form == 0) {
            std::snprintf(text, sizeof text, "%.17g", value);
        } else if (form == 1) {
            std::snprintf(text, sizeof text, "%.3e", value);
        } else if (form == 2) {
            std::snprintf(text, sizeof text, "%.25f", value);
        } else {
            *std::to_chars(text, text + sizeof text, value).ptr = '\0';
        }
        return std::string(text);
    };
    for (int i = 0; i < 20000; ++i) {
        const double x1 = random_coordinate(random);
        const double x2 = random_coordinate(random);
        // x != x holds only for a NaN; NaNs and infinities from the raw-bits draw are skipped, so
        // every line holds finite numbers.
        if (x1 != x1 || x2 != x2 || std::isinf(x1) || std::isinf(x2)) {
            continue;
        }
        const std::string line = text_of(x1) + "," + text_of(x2) + "\n";
        for (const bool notch : {false, true}) {
            const std::string breach = batch_contract_breach(line, notch);
            // ASSERT stops at the first breach and prints the line, which the seed repeats.
            ASSERT_EQ(breach, "") << line;
        }
    }
}

}  // namespace
}  // namespace qel_morvak::test
