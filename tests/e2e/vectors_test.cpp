// The test vectors that ship with the program (tests/vectors): every script
// there, run in that folder by its bare name, with and without "-n", must
// print exactly its .out file. Their outputs were computed apart from the
// program, by the folder's generator.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "program.h"

namespace qel_morvak::test {
namespace {

namespace fs = std::filesystem;

const fs::path VECTORS = QEL_MORVAK_E2E_VECTORS;

// The names of the folder's scripts, NAME for each NAME.txt, sorted.
std::vector<std::string> vector_names()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(VECTORS, error)) {
        if (entry.path().extension() == ".txt") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A missing or empty folder must not pass as a table of no cases, nor an
// output without its script as a case that never runs.
TEST(Vectors, EveryScriptHasItsOutputAndEveryOutputItsScript)
{
    const std::vector<std::string> names = vector_names();
    ASSERT_FALSE(names.empty()) << "no NAME.txt in " << VECTORS;
    const std::set<std::string> scripts(names.begin(), names.end());
    for (const std::string& name : names) {
        EXPECT_TRUE(fs::is_regular_file(VECTORS / (name + ".out"))) << name << ".txt has no " << name << ".out";
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(VECTORS)) {
        if (entry.path().extension() != ".out") {
            continue;
        }
        std::string name = entry.path().stem().string();
        if (!scripts.contains(name) && name.ends_with("-n")) {
            name.resize(name.size() - 2);
        }
        EXPECT_TRUE(scripts.contains(name)) << entry.path().filename() << " has no script";
    }
}

class VectorRuns : public testing::TestWithParam<std::string> {};

// The whole standard output, and the exit status: 0 exactly when the output
// is a report.
TEST_P(VectorRuns, PrintExactlyTheExpectedBytes)
{
    const std::string& name = GetParam();
    for (const bool notch : {false, true}) {
        fs::path expected_path = VECTORS / (name + ".out");
        if (notch && fs::exists(VECTORS / (name + "-n.out"))) {
            expected_path = VECTORS / (name + "-n.out");
        }
        SCOPED_TRACE(expected_path.filename().string());
        ASSERT_TRUE(fs::is_regular_file(expected_path));
        const std::string expected = read_file(expected_path.string());
        const int status = expected.starts_with("\nSolving in [") ? 0 : 1;

        std::vector<std::string> arguments;
        if (notch) {
            arguments.emplace_back("-n");
        }
        arguments.push_back(name + ".txt");
        expect_output(run_program_in(VECTORS.string(), arguments), expected, status);
    }
}

INSTANTIATE_TEST_SUITE_P(Folder, VectorRuns, testing::ValuesIn(vector_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string test_name = info.param;
                             for (char& c : test_name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return test_name;
                         });
// An empty folder instantiates nothing; the test above reports it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorRuns);

}  // namespace
}  // namespace qel_morvak::test
