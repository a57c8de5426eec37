#include "system/long_path.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace qel_morvak::test {
namespace {

// The full path is the one Windows makes of the name (GetFullPathNameW); the
// end-to-end tests give real names to the Windows program.
struct PathCase {
    const char* name;
    std::u16string given;
    std::u16string full_path;
    std::u16string expected;
};

// Three folders of 100 units: any name in them is over the limit.
const std::u16string DEEP =
    std::u16string(100, u'a') + u"\\" + std::u16string(100, u'b') + u"\\" + std::u16string(100, u'c');

class NameToOpen : public testing::TestWithParam<PathCase> {};

TEST_P(NameToOpen, IsTheLongFormFromTheLimitOn)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(name_to_open(c.given, c.full_path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameToOpen,
    testing::Values(
        PathCase{"ShortStaysAsGiven", u"..\\runs/script.txt.", u"C:\\runs\\script.txt", u"..\\runs/script.txt."},
        // "C:\w\" and the name: 259 units open as given, 260 do not.
        PathCase{"BelowTheLimit", std::u16string(254, u'x'), u"C:\\w\\" + std::u16string(254, u'x'),
                 std::u16string(254, u'x')},
        PathCase{"AtTheLimit", std::u16string(255, u'x'), u"C:\\w\\" + std::u16string(255, u'x'),
                 u"\\\\?\\C:\\w\\" + std::u16string(255, u'x')},
        PathCase{"Relative", u"a/b/../b/script.txt.", u"C:\\" + DEEP + u"\\script.txt",
                 u"\\\\?\\C:\\" + DEEP + u"\\script.txt"},
        PathCase{"Unc", u"\\\\server\\share\\" + DEEP + u"\\script.txt", u"\\\\server\\share\\" + DEEP + u"\\script.txt",
                 u"\\\\?\\UNC\\server\\share\\" + DEEP + u"\\script.txt"},
        // Windows opens these as they are, at any length.
        PathCase{"AlreadyPrefixed", u"\\\\?\\C:\\" + DEEP + u"\\..\\script.txt", u"\\\\?\\C:\\" + DEEP + u"\\script.txt",
                 u"\\\\?\\C:\\" + DEEP + u"\\..\\script.txt"},
        PathCase{"NtPrefix", u"\\??\\C:\\" + DEEP + u"\\script.txt", u"C:\\??\\C:\\" + DEEP + u"\\script.txt",
                 u"\\??\\C:\\" + DEEP + u"\\script.txt"},
        PathCase{"LongDevice", u"\\\\.\\pipe\\" + DEEP, u"\\\\.\\pipe\\" + DEEP, u"\\\\.\\pipe\\" + DEEP},
        // A device name in a long folder is the device, whose full path is short.
        PathCase{"DeviceNameInALongFolder", u"C:\\" + DEEP + u"\\NUL", u"\\\\.\\NUL", u"C:\\" + DEEP + u"\\NUL"},
        PathCase{"PrefixedCurrentDirectory", u"script.txt", u"\\\\?\\C:\\" + DEEP + u"\\script.txt",
                 u"\\\\?\\C:\\" + DEEP + u"\\script.txt"},
        // GetFullPathNameW failed: the name goes to Windows as given.
        PathCase{"NoFullPath", u"C:\\" + DEEP + u"\\script.txt", u"", u"C:\\" + DEEP + u"\\script.txt"}),
    testing::PrintToStringParamName());

}  // namespace
}  // namespace qel_morvak::test
