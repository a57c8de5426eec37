// Names in any script: the script opens, and a message echoes the name as
// UTF-8, the same bytes from the Linux build (names are bytes there) and
// from the Windows build (its arguments are UTF-16, written out as UTF-8).

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "named_cases.h"
#include "program.h"
#include "texts.h"

namespace qel_morvak::test {
namespace {

struct NameCase {
    const char* name;
    std::string folder;  // made inside the scratch folder when not empty
    std::string file;
};

std::string folder_for(const ScratchDir& dir, const NameCase& c)
{
    if (c.folder.empty()) {
        return "";
    }
    std::filesystem::create_directory(dir.path() + "/" + c.folder);
    return c.folder + "/";
}

class ExistingNames : public testing::TestWithParam<NameCase> {};

TEST_P(ExistingNames, OpenTheScript)
{
    const NameCase& c = GetParam();
    const ScratchDir dir;
    const std::string path = dir.write(folder_for(dir, c) + c.file, TEMPLATE_SCRIPT);
    expect_output(run_program({path}), TEMPLATE_REPORT, 0);
    expect_output(run_program({"-n", path}), TEMPLATE_REPORT, 0);
}

class MissingNames : public testing::TestWithParam<NameCase> {};

TEST_P(MissingNames, AreEchoedAsUtf8)
{
    const NameCase& c = GetParam();
    const ScratchDir dir;
    const std::string path = dir.path() + "/" + folder_for(dir, c) + c.file;
    expect_output(run_program({path}), not_found_message(path), 1);
    expect_output(run_program({"-n", path}), not_found_message(path), 1);
}

const std::vector<NameCase> NAMES{
    {"Cyrillic", "", "данные.txt"},
    {"Greek", "", "δεδομένα.txt"},
    {"Latin1", "", "naïve_ü.txt"},
    // The emoji lies outside the Basic Multilingual Plane: a surrogate pair
    // in UTF-16, four bytes in UTF-8.
    {"CjkAndEmoji", "", "数据😀.txt"},
    {"NonAsciiFolder", "папка ü 数据", "point.txt"},
    {"EmojiFolderAndName", "😀", "😀.txt"},
};

INSTANTIATE_TEST_SUITE_P(Unicode, ExistingNames, testing::ValuesIn(NAMES), testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Unicode, MissingNames, testing::ValuesIn(NAMES), testing::PrintToStringParamName());

TEST(UnicodeOptions, UnknownOptionIsEchoedAsUtf8)
{
    for (const std::string option : {"-ü", "-нет", "-数😀", "ü"}) {
        expect_output(run_program({option, "point.txt"}), "\nError: unknown option \"" + option + "\".\n\n", 1);
    }
}

}  // namespace
}  // namespace qel_morvak::test
