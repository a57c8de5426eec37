#include "system/long_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace qel_morvak {
namespace {

// Drive D has a current directory of its own; the others have none.
std::u16string drive_directory(char16_t drive)
{
    return drive == u'D' ? u"D:\\work\\d" : u"";
}

struct PathCase {
    const char* name;
    std::u16string given;
    std::u16string current_directory;
    std::u16string expected;
};

class FullPath : public testing::TestWithParam<PathCase> {};

TEST_P(FullPath, IsTheOneWindowsMakes)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(full_path_name(c.given, c.current_directory, drive_directory), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullPath,
    testing::Values(
        PathCase{"Relative", u"script.txt", u"C:\\work", u"C:\\work\\script.txt"},
        PathCase{"RelativeInTheRoot", u"script.txt", u"C:\\", u"C:\\script.txt"},
        PathCase{"DotSegments", u"..\\runs\\.\\a\\..\\script.txt", u"C:\\work\\campaign",
                 u"C:\\work\\runs\\script.txt"},
        PathCase{"DotDotStopsAtTheRoot", u"..\\..\\..\\script.txt", u"C:\\work", u"C:\\script.txt"},
        PathCase{"ForwardSlashesAndRuns", u"C:/work//runs/script.txt", u"E:\\", u"C:\\work\\runs\\script.txt"},
        PathCase{"DriveRelativeOnTheCurrentDrive", u"c:runs\\script.txt", u"C:\\work",
                 u"C:\\work\\runs\\script.txt"},
        PathCase{"DriveRelativeOnAnotherDrive", u"D:script.txt", u"C:\\work", u"D:\\work\\d\\script.txt"},
        PathCase{"DriveRelativeWithoutADirectory", u"E:..\\script.txt", u"C:\\work", u"E:\\script.txt"},
        PathCase{"Rooted", u"\\runs\\script.txt", u"C:\\work", u"C:\\runs\\script.txt"},
        PathCase{"RootedOnAShare", u"/runs/script.txt", u"\\\\server\\share\\work", u"\\\\server\\share\\runs\\script.txt"},
        PathCase{"RelativeOnAShare", u"..\\script.txt", u"\\\\server\\share\\work\\runs",
                 u"\\\\server\\share\\work\\script.txt"},
        PathCase{"Unc", u"\\\\server\\share\\runs\\..\\script.txt", u"C:\\work", u"\\\\server\\share\\script.txt"},
        PathCase{"DotDotStaysInTheShare", u"//server/share/../../script.txt", u"C:\\work",
                 u"\\\\server\\share\\script.txt"},
        // Windows drops the dots and spaces that end the last name, and one
        // dot that ends a folder's name; a folder's spaces stay.
        PathCase{"LastNameEndsInDotsAndSpaces", u"script.txt. .", u"C:\\work", u"C:\\work\\script.txt"},
        PathCase{"FolderEndsInADot", u"runs.\\script.txt", u"C:\\work", u"C:\\work\\runs\\script.txt"},
        PathCase{"FolderEndsInASpace", u"runs \\script.txt", u"C:\\work", u"C:\\work\\runs \\script.txt"},
        PathCase{"ThreeDotsAreAName", u"...\\script.txt", u"C:\\work", u"C:\\work\\..\\script.txt"},
        // Windows does not rewrite these forms.
        PathCase{"AlreadyPrefixed", u"\\\\?\\C:\\work\\..\\script.txt.", u"C:\\work",
                 u"\\\\?\\C:\\work\\..\\script.txt."},
        PathCase{"Device", u"\\\\.\\COM1", u"C:\\work", u"\\\\.\\COM1"},
        PathCase{"PrefixedCurrentDirectory", u"..\\script.txt", u"\\\\?\\C:\\work\\runs", u"\\\\?\\C:\\work\\script.txt"},
        PathCase{"PrefixedShareAsCurrentDirectory", u"\\script.txt", u"\\\\?\\UNC\\server\\share\\work",
                 u"\\\\?\\UNC\\server\\share\\script.txt"}),
    case_name);

// Three folders of 100 units: any name in them is over the limit.
const std::u16string DEEP =
    std::u16string(100, u'a') + u"\\" + std::u16string(100, u'b') + u"\\" + std::u16string(100, u'c');
const std::u16string DEEP_SLASHES =
    std::u16string(100, u'a') + u"/" + std::u16string(100, u'b') + u"/" + std::u16string(100, u'c');

class NameToOpen : public testing::TestWithParam<PathCase> {};

TEST_P(NameToOpen, IsTheLongFormFromTheLimitOn)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(name_to_open(c.given, c.current_directory, drive_directory), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameToOpen,
    testing::Values(
        PathCase{"ShortStaysAsGiven", u"..\\runs/script.txt.", u"C:\\work", u"..\\runs/script.txt."},
        // "C:\w\" and the name: 259 units open as given, 260 do not.
        PathCase{"BelowTheLimit", std::u16string(254, u'x'), u"C:\\w", std::u16string(254, u'x')},
        PathCase{"AtTheLimit", std::u16string(255, u'x'), u"C:\\w", u"\\\\?\\C:\\w\\" + std::u16string(255, u'x')},
        PathCase{"Relative", DEEP_SLASHES + u"/script.txt", u"C:\\work",
                 u"\\\\?\\C:\\work\\" + DEEP + u"\\script.txt"},
        PathCase{"ShortNameInALongDirectory", u"script.txt", u"C:\\" + DEEP, u"\\\\?\\C:\\" + DEEP + u"\\script.txt"},
        PathCase{"Absolute", u"C:\\runs\\" + DEEP + u"\\script.txt", u"E:\\",
                 u"\\\\?\\C:\\runs\\" + DEEP + u"\\script.txt"},
        PathCase{"DotSegments", u"C:\\work\\.\\..\\" + DEEP + u"\\x\\..\\script.txt", u"E:\\",
                 u"\\\\?\\C:\\" + DEEP + u"\\script.txt"},
        PathCase{"DriveRelative", u"d:" + DEEP + u"\\script.txt", u"C:\\work",
                 u"\\\\?\\D:\\work\\d\\" + DEEP + u"\\script.txt"},
        PathCase{"Unc", u"\\\\server\\share\\" + DEEP + u"\\script.txt", u"C:\\work",
                 u"\\\\?\\UNC\\server\\share\\" + DEEP + u"\\script.txt"},
        PathCase{"TrailingDotsAndSpaces", DEEP + u"\\script.txt. ", u"C:\\work",
                 u"\\\\?\\C:\\work\\" + DEEP + u"\\script.txt"},
        PathCase{"AlreadyPrefixed", u"\\\\?\\C:\\" + DEEP + u"\\..\\script.txt", u"C:\\work",
                 u"\\\\?\\C:\\" + DEEP + u"\\..\\script.txt"},
        PathCase{"Device", u"\\\\.\\" + DEEP, u"C:\\work", u"\\\\.\\" + DEEP}),
    case_name);

}  // namespace
}  // namespace qel_morvak
