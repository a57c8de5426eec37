// Scripts whose full paths are longer than the 260 units Windows opens as
// given: every spelling of such a name opens the script. Linux opens them as
// any other name; the Windows program gives them to the system in the
// \\?\ form, whose full path it works out itself.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program.h"
#include "texts.h"

namespace qel_morvak_e2e {
namespace {

const std::string A(100, 'a');
const std::string B(100, 'b');
const std::string C(100, 'c');

// The script in three folders of 100 characters each; its absolute path.
std::string deep_script(const ScratchDir& dir)
{
    std::filesystem::create_directories(dir.path() + "/" + A + "/" + B + "/" + C);
    return dir.write(A + "/" + B + "/" + C + "/script.txt", TEMPLATE_SCRIPT);
}

std::string relative_to_here(const std::string& path)
{
    return std::filesystem::path(path).lexically_relative(std::filesystem::current_path()).string();
}

struct LongNameCase {
    const char* name;
    // The name given to the program, made from the scratch folder.
    std::string (*spell)(const std::string& folder);
    // Opens on Windows only: Linux reads the name as other bytes.
    bool windows_only;
};

void PrintTo(const LongNameCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<LongNameCase>& info)
{
    return info.param.name;
}

class LongNames : public testing::TestWithParam<LongNameCase> {};

TEST_P(LongNames, OpenTheScript)
{
    const LongNameCase& c = GetParam();
    const ScratchDir dir;
    deep_script(dir);
    const std::string name = c.spell(dir.path());
    ASSERT_GE(name.size(), 300U) << name;
    if (c.windows_only && !windows_program()) {
        expect_output(run_program({name}), not_found_message(name), 1);
    } else {
        expect_output(run_program({name}), TEMPLATE_REPORT, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Deep, LongNames,
    testing::Values(
        LongNameCase{"Absolute", [](const std::string& folder) { return folder + "/" + A + "/" + B + "/" + C + "/script.txt"; },
                     false},
        LongNameCase{"Relative",
                     [](const std::string& folder) {
                         return relative_to_here(folder + "/" + A + "/" + B + "/" + C + "/script.txt");
                     },
                     false},
        LongNameCase{"DotSegments",
                     [](const std::string& folder) {
                         return folder + "/" + A + "/../" + A + "/./" + B + "//" + C + "/script.txt";
                     },
                     false},
        LongNameCase{"RelativeWithDotSegments",
                     [](const std::string& folder) {
                         return "./" + relative_to_here(folder) + "/" + A + "/" + B + "/../" + B + "/" + C + "/script.txt";
                     },
                     false},
        // Windows reads "\" as "/", and drops the dots and spaces that end a name.
        LongNameCase{"Backslashes",
                     [](const std::string& folder) {
                         std::string name = folder + "/" + A + "/" + B + "/" + C + "/script.txt";
                         std::replace(name.begin(), name.end(), '/', '\\');
                         return name;
                     },
                     true},
        LongNameCase{"EndsInDotsAndSpaces",
                     [](const std::string& folder) { return folder + "/" + A + "/" + B + "/" + C + "/script.txt. ."; },
                     true}),
    case_name);

// The message names the script as it was given, not as it was opened.
TEST(LongNames, MissingScriptIsNamedAsGiven)
{
    const ScratchDir dir;
    deep_script(dir);
    for (const std::string& name : {dir.path() + "/" + A + "/../" + A + "/" + B + "/" + C + "/missing.txt",
                                   relative_to_here(dir.path()) + "/" + A + "/" + B + "/" + C + "/missing.txt"}) {
        expect_output(run_program({name}), not_found_message(name), 1);
    }
}

}  // namespace
}  // namespace qel_morvak_e2e
