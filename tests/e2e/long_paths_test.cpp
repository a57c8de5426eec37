// Scripts whose full paths are longer than the 260 units Windows opens as
// given: every spelling of such a name opens what a short spelling would.
// Linux opens them as any other name; the Windows program gives them to the
// system in the \\?\ form of the full path that Windows makes of them.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "named_cases.h"
#include "program.h"
#include "texts.h"

namespace qel_morvak::test {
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
                     true},
        // Windows drops "\." and resolves "\.." after a file's name as after a
        // folder's; Linux finds no folder there.
        LongNameCase{"FileNameThenDot",
                     [](const std::string& folder) { return folder + "\\" + A + "\\" + B + "\\" + C + "\\script.txt\\."; },
                     true},
        LongNameCase{"FileNameThenDotDot",
                     [](const std::string& folder) {
                         return folder + "/" + A + "/" + B + "/" + C + "/script.txt/../script.txt";
                     },
                     true}),
    testing::PrintToStringParamName());

// "\.." after the file's name leaves the folder C, which is no script.
TEST(LongNames, FileNameThenDotDotIsItsFolder)
{
    const ScratchDir dir;
    deep_script(dir);
    const std::string name = dir.path() + "/" + A + "/" + B + "/" + C + "/script.txt/..";
    expect_output(run_program({name}), not_found_message(name), 1);
}

// Windows reads NUL, CON and CONIN$ (and COM1, AUX, ..., which may wait for
// a device) as devices in any folder, although each names a script here: a
// long folder must change nothing. NUL gives no byte. Linux reads the files.
TEST(LongNames, DeviceNamesAreTheDevices)
{
    const ScratchDir dir;
    deep_script(dir);
    const std::string deep = A + "/" + B + "/" + C + "/";
    for (const std::string device : {"NUL", "CON", "CONIN$"}) {
        SCOPED_TRACE(device);
        const std::string long_name = dir.write(deep + device, TEMPLATE_SCRIPT);
        const std::string short_name = dir.write(device, TEMPLATE_SCRIPT);
        const ProgramRun run = run_program({long_name});
        if (!windows_program()) {
            expect_output(run, TEMPLATE_REPORT, 0);
            continue;
        }
        if (device == "NUL") {
            expect_output(run, FORMAT_MESSAGE, 1);
        }
        // What the short name gives, its name in the message aside (wine
        // opens no console for reading: "not found").
        const ProgramRun short_run = run_program({short_name});
        EXPECT_NE(run.out, platform_text(TEMPLATE_REPORT));
        EXPECT_EQ(run.status, short_run.status);
        EXPECT_EQ(run.out == platform_text(not_found_message(long_name)),
                  short_run.out == platform_text(not_found_message(short_name)));
    }
}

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
}  // namespace qel_morvak::test
