// The C library, loaded as a shared library, against the batch program's
// rows: the fixed design of tests/batch on every target, and random points
// against the batch program's own code.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "c_caller.h"
#include "library_contract.h"
#include "qel_morvak.h"

namespace qel_morvak {
namespace {

using namespace test;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
        text.remove_prefix(lines.back().size());
    }
    return lines;
}

struct DesignRows {
    std::vector<double> points;  // x1, x2 of each point in turn
    std::vector<std::string_view> rows;
    std::vector<std::string_view> rows_without_notch;
};

// The points of the design's rows (the lines that hold no point aside) and
// their rows with and without -n.
DesignRows design_rows(const std::string& rows_text, const std::string& rows_n_text)
{
    const std::vector<std::string_view> plain = lines_of(rows_text);
    const std::vector<std::string_view> notch = lines_of(rows_n_text);
    DesignRows design;
    EXPECT_EQ(plain.size(), notch.size());
    for (std::size_t i = 1; i < plain.size() && i < notch.size(); ++i) {
        const std::vector<std::string_view> fields = fields_of(plain[i]);
        if (fields.size() < 2 || fields[0].empty()) {
            continue;
        }
        double x1 = 0;
        double x2 = 0;
        EXPECT_TRUE(read_row_field(fields[0], x1) && read_row_field(fields[1], x2)) << plain[i];
        design.points.push_back(x1);
        design.points.push_back(x2);
        design.rows.push_back(notch[i]);
        design.rows_without_notch.push_back(plain[i]);
    }
    return design;
}

class FixedDesign : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        rows_text_ = read_file(QEL_MORVAK_BATCH_DESIGN "/rows.csv");
        rows_n_text_ = read_file(QEL_MORVAK_BATCH_DESIGN "/rows-n.csv");
    }
    static std::string rows_text_;
    static std::string rows_n_text_;
};
std::string FixedDesign::rows_text_;
std::string FixedDesign::rows_n_text_;

// Every point of the batch tests' design, one call each and all in one
// call, with and without the notch: the rows' verdicts and bits.
TEST_F(FixedDesign, LibraryGivesTheBatchProgramsRows)
{
    const DesignRows design = design_rows(rows_text_, rows_n_text_);
    const std::size_t count = design.rows.size();
    // The files were found and read: the design has about a thousand points.
    ASSERT_GT(count, 500u);
    for (const bool notch : {false, true}) {
        const int flags = notch ? QEL_MORVAK_NOTCH : 0;
        std::vector<unsigned char> verdicts(count, 0xAA);
        std::vector<double> results(6 * count);
        qel_morvak_evaluate_many(count, design.points.data(), flags, verdicts.data(), results.data());
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view row = notch ? design.rows[i] : design.rows_without_notch[i];
            double result[6];
            const int verdict = qel_morvak_evaluate(design.points[2 * i], design.points[2 * i + 1], flags, result);
            ASSERT_EQ(library_breach(row, design.rows_without_notch[i], notch, verdict, result), "")
                << "qel_morvak_evaluate" << (notch ? " with the notch" : "");
            ASSERT_EQ(library_breach(row, design.rows_without_notch[i], notch, verdicts[i], &results[6 * i]), "")
                << "qel_morvak_evaluate_many" << (notch ? " with the notch" : "");
        }
    }
}

// Seeded, so that a failure repeats: any bit pattern (NaNs and infinities
// included), points of the square and near its edges, against the batch
// program's own code for the same doubles.
TEST(RandomPoints, LibraryGivesTheBatchProgramsRows)
{
    std::mt19937_64 random(20261213);
    for (int i = 0; i < 20000; ++i) {
        const double x1 = random_coordinate(random);
        const double x2 = random_coordinate(random);
        for (const bool notch : {false, true}) {
            double result[6];
            const int verdict = qel_morvak_evaluate(x1, x2, notch ? QEL_MORVAK_NOTCH : 0, result);
            ASSERT_EQ(library_breach_of_point(x1, x2, notch, verdict, result), "")
                << hex_of(x1) << ", " << hex_of(x2);
        }
    }
}

// What a C program gets through the header: the same functions.
TEST(Interface, CallersInCGetTheSameAnswers)
{
    const double points[] = {0.5, 0.5, 1.0, 0.0, 1.5, 0.5, -0.0, 0.25};
    for (const int flags : {0, QEL_MORVAK_NOTCH}) {
        unsigned char verdicts[4];
        unsigned char c_verdicts[4];
        double results[24];
        double c_results[24];
        qel_morvak_evaluate_many(4, points, flags, verdicts, results);
        c_caller_evaluate_many(4, points, flags, c_verdicts, c_results);
        EXPECT_EQ(std::memcmp(verdicts, c_verdicts, sizeof verdicts), 0);
        EXPECT_EQ(std::memcmp(results, c_results, sizeof results), 0);
        for (int i = 0; i < 4; ++i) {
            double result[6];
            EXPECT_EQ(c_caller_evaluate(points[2 * i], points[2 * i + 1], flags, result), verdicts[i]);
            EXPECT_EQ(std::memcmp(result, &results[6 * i], sizeof result), 0);
        }
    }
}

// The library's version is the header's and the project's.
TEST(Interface, VersionIsTheProjects)
{
    EXPECT_STREQ(qel_morvak_version(), QEL_MORVAK_PROJECT_VERSION);
    EXPECT_STREQ(c_caller_version(), QEL_MORVAK_VERSION);
    EXPECT_STREQ(c_caller_header_version(), QEL_MORVAK_VERSION);
    EXPECT_EQ(std::to_string(QEL_MORVAK_VERSION_MAJOR) + "." + std::to_string(QEL_MORVAK_VERSION_MINOR) + "." +
                  std::to_string(QEL_MORVAK_VERSION_PATCH),
              QEL_MORVAK_VERSION);
}

// No point: nothing is read or written, null pointers included.
TEST(Interface, NoPointsTouchNothing)
{
    qel_morvak_evaluate_many(0, nullptr, QEL_MORVAK_NOTCH, nullptr, nullptr);
    unsigned char verdict = 0xAA;
    double result = 42.0;
    const double point[2] = {0.5, 0.5};
    qel_morvak_evaluate_many(0, point, 0, &verdict, &result);
    EXPECT_EQ(verdict, 0xAA);
    EXPECT_EQ(result, 42.0);
}

}  // namespace
}  // namespace qel_morvak
