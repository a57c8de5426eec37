#include "system/wide_text.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "system/open_script.h"
#ifdef _WIN32
#include <io.h>
#endif
#endif

namespace qel_morvak {
namespace {

// UTF-16 units and the bytes that spell them; for bytes that spell no
// text, the units they are read as.
struct WideCase {
    const char* name;
    std::u16string units;
    std::string bytes;
};

class BothWays : public testing::TestWithParam<WideCase> {};

TEST_P(BothWays, ConvertExactly)
{
    const WideCase& c = GetParam();
    EXPECT_EQ(wtf8_from_utf16(c.units), c.bytes);
    EXPECT_EQ(utf16_from_wtf8(c.bytes), c.units);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BothWays,
    testing::Values(
        WideCase{"Empty", u"", ""}, WideCase{"Ascii", u"a/b.txt", "a/b.txt"},
        WideCase{"LastOneByte", u"\u007F", "\x7F"}, WideCase{"FirstTwoBytes", u"\u0080", "\xC2\x80"},
        WideCase{"Latin1", u"-\u00FC", "-\xC3\xBC"}, WideCase{"LastTwoBytes", u"\u07FF", "\xDF\xBF"},
        WideCase{"FirstThreeBytes", u"\u0800", "\xE0\xA0\x80"},
        WideCase{"Cyrillic", u"\u0434\u0430\u043D", "\xD0\xB4\xD0\xB0\xD0\xBD"},
        WideCase{"Cjk", u"\u6570\u636E", "\xE6\x95\xB0\xE6\x8D\xAE"},
        WideCase{"LastBeforeSurrogates", u"\uD7FF", "\xED\x9F\xBF"},
        WideCase{"FirstAfterSurrogates", u"\uE000", "\xEE\x80\x80"},
        WideCase{"LastThreeBytes", u"\uFFFF", "\xEF\xBF\xBF"},
        // A pair is one character outside the Basic Multilingual Plane.
        WideCase{"FirstPair", std::u16string{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
        WideCase{"Emoji", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
        WideCase{"LastPair", std::u16string{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        // A surrogate without its partner is kept, in three bytes, so that a
        // file with such a name can still be opened.
        WideCase{"LoneHigh", std::u16string{u'a', 0xD800, u'b'}, "a\xED\xA0\x80"
                                                                 "b"},
        WideCase{"HighAtEnd", std::u16string{0xDBFF}, "\xED\xAF\xBF"},
        WideCase{"LoneLow", std::u16string{0xDC00}, "\xED\xB0\x80"},
        WideCase{"LowBeforeHigh", std::u16string{0xDFFF, 0xD800}, "\xED\xBF\xBF\xED\xA0\x80"},
        WideCase{"HighHighLow", std::u16string{0xD800, 0xD800, 0xDC00}, "\xED\xA0\x80\xF0\x90\x80\x80"},
        WideCase{"HighAsciiLow", std::u16string{0xD800, u'a', 0xDC00}, "\xED\xA0\x80"
                                                                       "a\xED\xB0\x80"}),
    case_name);

class InvalidBytes : public testing::TestWithParam<WideCase> {};

TEST_P(InvalidBytes, EachBecomeTheReplacementCharacter)
{
    const WideCase& c = GetParam();
    EXPECT_EQ(utf16_from_wtf8(c.bytes), c.units);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InvalidBytes,
    testing::Values(WideCase{"LoneContinuation", u"a\uFFFDz", "a\x80z"},
                    WideCase{"ByteFF", u"\uFFFD", "\xFF"},
                    WideCase{"OverlongTwoBytes", u"\uFFFD\uFFFD", "\xC0\x80"},
                    WideCase{"OverlongThreeBytes", u"\uFFFD\uFFFD\uFFFD", "\xE0\x9F\xBF"},
                    WideCase{"OverlongFourBytes", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF0\x8F\xBF\xBF"},
                    WideCase{"BeyondLastCodePoint", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF4\x90\x80\x80"},
                    WideCase{"CutAtTheEnd", u"a\uFFFD\uFFFD", "a\xE6\x95"},
                    WideCase{"CutByAnAsciiByte", u"\uFFFD\uFFFDz", "\xE6\x95z"},
                    // Only the four bytes spell a pair: two three-byte halves
                    // are no text, one U+FFFD for each.
                    WideCase{"FirstPairAsHalves", u"\uFFFD\uFFFD", "\xED\xA0\x80\xED\xB0\x80"},
                    WideCase{"LastPairAsHalves", u"a\uFFFD\uFFFDz", "a\xED\xAF\xBF\xED\xBF\xBFz"},
                    WideCase{"HighBeforePairAsHalves", std::u16string{0xD800, 0xFFFD, 0xFFFD},
                             "\xED\xA0\x80\xED\xA0\x80\xED\xB0\x80"}),
    case_name);

#ifdef _WIN32
// A script in a fresh folder, named by a wide name; removed with the folder.
// The folder is the process's own: ctest runs tests side by side.
class WideNamedScript {
public:
    explicit WideNamedScript(const std::wstring& name)
        : folder_(std::filesystem::temp_directory_path() /
                  (L"qel_morvak_wide_text." + std::to_wstring(GetCurrentProcessId()))),
          path_((folder_ / name).wstring())
    {
        std::filesystem::create_directory(folder_);
        if (std::FILE* file = _wfopen(path_.c_str(), L"wb")) {
            created_ = std::fputs("#QEL", file) >= 0;
            created_ = std::fclose(file) == 0 && created_;
        }
    }
    ~WideNamedScript()
    {
        _wremove(path_.c_str());
        std::error_code ignored;
        std::filesystem::remove(folder_, ignored);
    }
    WideNamedScript(const WideNamedScript&) = delete;
    WideNamedScript& operator=(const WideNamedScript&) = delete;

    bool created() const { return created_; }
    std::string wtf8_path() const { return wtf8_from_utf16(std::u16string(path_.begin(), path_.end())); }

private:
    std::filesystem::path folder_;
    std::wstring path_;
    bool created_ = false;
};

void expect_opens(const WideNamedScript& script)
{
    const ScriptFile opened = open_script(script.wtf8_path().c_str());
    ASSERT_GE(opened.descriptor, 0);
    char text[8] = {};
    EXPECT_EQ(_read(opened.descriptor, text, sizeof text - 1), 4);
    EXPECT_STREQ(text, "#QEL");
}

// No ANSI code page has all of these characters.
TEST(OpenScript, OpensByTheWideName)
{
    for (const wchar_t* name : {L"\u0434\u0430\u043D.txt", L"\u03B4\u03B5.txt", L"\u6570\U0001F600.txt"}) {
        SCOPED_TRACE(wtf8_from_utf16(std::u16string(name, name + std::wcslen(name))));
        const WideNamedScript script(name);
        ASSERT_TRUE(script.created());
        expect_opens(script);
    }
}

// Windows allows an unpaired surrogate in a file name; its WTF-8 converts
// back to the same units. Wine keeps names as UTF-8 on the host and cannot
// make such a file, so there the case is skipped.
TEST(OpenScript, OpensANameWithAnUnpairedSurrogate)
{
    const WideNamedScript script(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'.', L't', L'x', L't'});
    if (!script.created()) {
        GTEST_SKIP() << "this file system refuses names with an unpaired surrogate";
    }
    expect_opens(script);
}
#endif

}  // namespace
}  // namespace qel_morvak
