#include "system/wide_text.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace qel_morvak::test {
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
    testing::PrintToStringParamName());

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
    testing::PrintToStringParamName());

// The command line of wmain: every argument converted, in order, and argv
// ending in a null pointer as main's does.
TEST(ByteArguments, ConvertEveryArgumentInOrder)
{
    const wchar_t program[] = {'q', 0};
    const wchar_t option[] = {'-', 'n', 0};
    const wchar_t lone_surrogate[] = {'a', 0xD800, 0};
    const wchar_t* const wide_argv[] = {program, option, lone_surrogate, nullptr};

    const ByteArguments arguments = byte_arguments(3, wide_argv);

    ASSERT_EQ(arguments.argv.size(), 4U);
    EXPECT_STREQ(arguments.argv[0], "q");
    EXPECT_STREQ(arguments.argv[1], "-n");
    EXPECT_STREQ(arguments.argv[2], "a\xED\xA0\x80");
    EXPECT_EQ(arguments.argv[3], nullptr);
}

}  // namespace
}  // namespace qel_morvak::test
