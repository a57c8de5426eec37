#include "script/read_script.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "pipe.h"
#include "script_pieces.h"
#include "test_support.h"

#include "system/read_descriptor.h"

namespace qel_morvak::test {
namespace {

// A file is read through its descriptor, as the program reads its script.
bool read_file(std::FILE* file, InputPoint& point)
{
    DescriptorInput input{fileno(file)};
    const auto source = std::make_unique<ByteSource>();
    open_byte_source(*source, {read_descriptor, &input});
    return read_script(*source, point);
}

// The template up to and including the "=" of the first SET line.
const std::string BEFORE_X1 = "#QELMORVAK\n\nSETUP\n  INPUT = X1 X2\n  OUTPUT = F1 F2\nBEGIN\n  SET X1 = ";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

std::string utf16le(const std::string& text)
{
    std::string wide = "\xFF\xFE";
    for (const char c : text) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    return wide;
}

struct ScriptCase {
    const char* name;
    std::string bytes;
    bool succeeds;
    double X1;
    double X2;
};

bool read_bytes(const std::string& bytes, InputPoint& point)
{
    const auto source = std::make_unique<ByteSource>();
    open_byte_source(*source, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return read_script(*source, point);
}

class ReadScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(ReadScript, SucceedsExactlyWhenBothNumbersAreRead)
{
    const ScriptCase& c = GetParam();
    InputPoint point{};
    ASSERT_EQ(read_bytes(c.bytes, point), c.succeeds);
    if (c.succeeds) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(point.X1), std::bit_cast<std::uint64_t>(c.X1)) << point.X1;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(point.X2), std::bit_cast<std::uint64_t>(c.X2)) << point.X2;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Succeeding, ReadScript,
    testing::Values(
        ScriptCase{"Template", TEMPLATE_SCRIPT, true, 0.5, 0.5},
        ScriptCase{"OneLine",
                   "#QELMORVAK SETUP INPUT = X1 X2 OUTPUT = F1 F2 BEGIN SET X1 = 0.25 SET X2 = 0.75 SOLVE F1 F2 RETURN",
                   true, 0.25, 0.75},
        ScriptCase{"NoWhiteSpace", "#QELMORVAKSETUPINPUT=X1X2OUTPUT=F1F2BEGINSETX1=0.25SETX2=0.75SOLVEF1F2RETURN",
                   true, 0.25, 0.75},
        ScriptCase{"CrLfAndTabs",
                   "#QELMORVAK\r\n\r\nSETUP\r\n\tINPUT = X1 X2\r\n\tOUTPUT = F1 F2\r\nBEGIN\r\n\tSET X1 = 0.25\r\n"
                   "\tSET X2 = 0.75\r\n\tSOLVE F1 F2\r\nRETURN\r\n",
                   true, 0.25, 0.75},
        ScriptCase{"EveryWhiteSpaceByte",
                   "#QELMORVAK\t\n\v\f\r SETUP\t\n\v\f\r INPUT\t\n\v\f\r =X1 X2 OUTPUT = F1 F2 BEGIN SET X1 =\t\n\v\f\r "
                   "0.25 SET X2 = 0.75",
                   true, 0.25, 0.75},
        ScriptCase{"EndsRightAfterSecondNumber", BEFORE_X1 + "0.25\n  SET X2 = 0.75", true, 0.25, 0.75},
        ScriptCase{"OtherWordsAfterSecondNumber", BEFORE_X1 + "0.25\n  SET X2 = 0.75\n  SOLVE F3\nreturn\n# note\n",
                   true, 0.25, 0.75},
        ScriptCase{"GarbageAfterSecondNumber", BEFORE_X1 + "0.25\n  SET X2 = 0.75\xFF\x1A garbage", true, 0.25, 0.75},
        // The number's grammar is the scanner's (NumberGrammar, NotANumber).
        // The reader takes each number as far as the scanner reads it: what
        // is left of the second goes unread, what is left of the first must
        // fit the pattern.
        ScriptCase{"SecondValueWithComma", script_setting("0.25", "0,75"), true, 0.25, 0.0}),
    testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(
    Failing, ReadScript,
    testing::Values(
        ScriptCase{"Empty", "", false, 0, 0},
        ScriptCase{"EndsInFirstWord", "#QELMOR", false, 0, 0},
        ScriptCase{"EndsAfterFirstNumber", BEFORE_X1 + "0.5", false, 0, 0},
        ScriptCase{"EndsAfterSecondEquals", BEFORE_X1 + "0.5\n  SET X2 =", false, 0, 0},
        ScriptCase{"EndsAfterSecondEqualsAndBlank", BEFORE_X1 + "0.5\n  SET X2 = \n", false, 0, 0},
        ScriptCase{"BlankBeforeHash", " " + TEMPLATE_SCRIPT, false, 0, 0},
        ScriptCase{"EmptyLineBeforeHash", "\n" + TEMPLATE_SCRIPT, false, 0, 0},
        ScriptCase{"ByteOrderMark", "\xEF\xBB\xBF" + TEMPLATE_SCRIPT, false, 0, 0},
        ScriptCase{"Utf16", utf16le(TEMPLATE_SCRIPT), false, 0, 0},
        ScriptCase{"BlankInsideFirstWord", replaced(TEMPLATE_SCRIPT, "#QELMORVAK", "# QELMORVAK"), false, 0, 0},
        ScriptCase{"LowerCaseKeyword", replaced(TEMPLATE_SCRIPT, "SETUP", "setup"), false, 0, 0},
        ScriptCase{"MixedCaseKeyword", replaced(TEMPLATE_SCRIPT, "BEGIN", "Begin"), false, 0, 0},
        ScriptCase{"LowerCaseName", replaced(TEMPLATE_SCRIPT, "SET X2", "SET x2"), false, 0, 0},
        ScriptCase{"BlankInsideName", replaced(TEMPLATE_SCRIPT, "INPUT = X1", "INPUT = X 1"), false, 0, 0},
        ScriptCase{"SecondBeforeFirst",
                   "#QELMORVAK\n\nSETUP\n  INPUT = X1 X2\n  OUTPUT = F1 F2\nBEGIN\n  SET X2 = 0.5\n  SET X1 = 0.5\n"
                   "  SOLVE F1 F2\nRETURN\n",
                   false, 0, 0},
        ScriptCase{"ThirdInput", replaced(TEMPLATE_SCRIPT, "X1 X2\n", "X1 X2 X3\n"), false, 0, 0},
        ScriptCase{"CommentLine", replaced(TEMPLATE_SCRIPT, "#QELMORVAK\n", "#QELMORVAK\n# a comment\n"), false, 0, 0},
        // A number cut short, and none at all.
        ScriptCase{"FirstValueWithComma", script_setting("0,5", "0.5"), false, 0, 0},
        ScriptCase{"SecondNaN", script_setting("0.5", "NAN"), false, 0, 0},
        ScriptCase{"CtrlZAfterSetup", replaced(TEMPLATE_SCRIPT, "SETUP\n", "SETUP\x1A\n"), false, 0, 0},
        ScriptCase{"CtrlZBeforeSecondNumber", script_setting("0.5", "\x1A"
                                                                   "0.5"),
                   false, 0, 0},
        ScriptCase{"NoBreakSpace", replaced(TEMPLATE_SCRIPT, "INPUT =", "INPUT\xA0="), false, 0, 0}),
    testing::PrintToStringParamName());

// The file path reads through a fixed buffer: a number that straddles its
// end, and one far longer than the buffer, read like any other.
TEST(ReadScriptFile, ReadsAcrossBufferRefills)
{
    const std::string padding(ByteSource::CAPACITY - BEFORE_X1.size() - 2, ' ');
    const std::string script =
        BEFORE_X1 + padding + "0.25\n  SET X2 = 0." + std::string(100'000, '0') + "75e100000\n";

    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(script.data(), 1, script.size(), file), script.size());
    std::rewind(file);
    InputPoint point{};
    EXPECT_TRUE(read_file(file, point));
    std::fclose(file);
    EXPECT_EQ(point.X1, 0.25);
    EXPECT_EQ(point.X2, 0.75);
}

struct SplitCase {
    const char* name;
    std::string text;
    double value;
};

class NumberAcrossRefill : public testing::TestWithParam<SplitCase> {};

// Every way the buffer's end can cut the first number, from before its first
// byte to after its last, reads the same value.
TEST_P(NumberAcrossRefill, ReadsTheSameAtEverySplit)
{
    const SplitCase& c = GetParam();
    const std::string after = "\n  SET X2 = 0.5\n";
    // One file, rewritten whole for each split: the blanks moved from before
    // the number to its end keep its size, so nothing of an earlier script
    // remains. (Windows' C library makes only so many temporary files.)
    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    for (std::size_t before_end = 0; before_end <= c.text.size(); ++before_end) {
        const std::string padding(ByteSource::CAPACITY - BEFORE_X1.size() - before_end, ' ');
        const std::string script = BEFORE_X1 + padding + c.text + after + std::string(before_end, ' ');
        std::rewind(file);
        ASSERT_EQ(std::fwrite(script.data(), 1, script.size(), file), script.size());
        ASSERT_EQ(std::fflush(file), 0);
        std::rewind(file);
        InputPoint point{};
        ASSERT_TRUE(read_file(file, point)) << before_end << " bytes before the end of the buffer";
        ASSERT_EQ(std::bit_cast<std::uint64_t>(point.X1), std::bit_cast<std::uint64_t>(c.value))
            << before_end << " bytes before the end of the buffer";
        ASSERT_EQ(point.X2, 0.5);
    }
    std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberAcrossRefill,
    testing::Values(
        SplitCase{"ExponentDigits", "5e-10", 5e-10},
        SplitCase{"ExponentLeadingZeros", "-2.5E-00000000000000000001", -0.25},
        SplitCase{"PointAndFraction", "0.000125e+003", 0.125},
        // Digits past the kept ones still move the point...
        SplitCase{"DroppedIntegerDigits", std::string("1").append(799, '0').append("e-799"), 1.0},
        SplitCase{"LeadingFractionZeros", std::string("0.").append(800, '0').append("5e800"), 0.5},
        // ...and a non-zero one among them breaks the tie between two doubles.
        SplitCase{"StickyDigit", std::string("1.00000000000000011102230246251565404236316680908203125").append(760, '0').append("1"),
                  std::bit_cast<double>(std::uint64_t{0x3FF0000000000001})},
        // A refill after it brings only zeros, which must not clear it.
        SplitCase{"StickyDigitThenZeros",
                  std::string("1.00000000000000011102230246251565404236316680908203125").append(760, '0').append("1").append(20, '0'),
                  std::bit_cast<double>(std::uint64_t{0x3FF0000000000001})}),
    testing::PrintToStringParamName());

TEST(ReadScriptFile, EmptyFileFails)
{
    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    InputPoint point{};
    EXPECT_FALSE(read_file(file, point));
    std::fclose(file);
}

struct FailedReadCase {
    const char* name;
    // What the reads give before one fails.
    std::string bytes;
    bool succeeds;
};

// A refill step that gives its bytes at the first refill (unless there are
// none), then hands every later refill to the step it wraps.
struct BytesFirst {
    std::string bytes;
    Refill then;
    bool given = false;
};

std::ptrdiff_t bytes_first(void* context, std::span<unsigned char> buffer)
{
    BytesFirst& first = *static_cast<BytesFirst*>(context);
    if (!first.given && !first.bytes.empty()) {
        first.given = true;
        std::memcpy(buffer.data(), first.bytes.data(), first.bytes.size());
        return static_cast<std::ptrdiff_t>(first.bytes.size());
    }
    return first.then.step(first.then.context, buffer);
}

class ReadErrorAfter : public testing::TestWithParam<FailedReadCase> {};

// A first refill gives the bytes; the next reads the write end of a pipe,
// which every system refuses to read from: a disk or a network share that
// fails in the middle of a script.
TEST_P(ReadErrorAfter, FailsUnlessTheSecondNumberHasEnded)
{
    const FailedReadCase& c = GetParam();
    Pipe pipe;
    ASSERT_TRUE(pipe.created());
    ASSERT_LE(c.bytes.size(), ByteSource::CAPACITY);
    DescriptorInput input{pipe.writer()};
    BytesFirst first{c.bytes, {read_descriptor, &input}};
    const auto source = std::make_unique<ByteSource>();
    open_byte_source(*source, {bytes_first, &first});

    InputPoint point{};
    EXPECT_EQ(read_script(*source, point), c.succeeds);
    if (c.succeeds) {
        EXPECT_EQ(point.X2, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadErrorAfter,
    testing::Values(
        // Ended there, the script reads (EndsRightAfterSecondNumber); cut
        // there, the number may have gone on ("0.125").
        FailedReadCase{"SecondNumberDigits", BEFORE_X1 + "0.25\n  SET X2 = 0.1", false},
        FailedReadCase{"SecondNumberExponent", BEFORE_X1 + "0.25\n  SET X2 = 1e-", false},
        FailedReadCase{"BeforeSecondNumber", BEFORE_X1 + "0.25\n  SET X2 = ", false},
        FailedReadCase{"FirstNumber", BEFORE_X1 + "0.25", false},
        FailedReadCase{"FirstRead", "", false},
        // The byte after the number is already there: nothing more is read.
        FailedReadCase{"AfterSecondNumberHasEnded", BEFORE_X1 + "0.25\n  SET X2 = 0.1\n", true}),
    testing::PrintToStringParamName());

// Windows reads the script in binary mode and ends it at Ctrl-Z itself, as
// its text mode does; elsewhere Ctrl-Z is a byte like any other. (For the
// reader it is no white space, digit or character of the pattern either, so
// neither way reads anything past it.)
TEST(ByteSourceFile, CtrlZEndsTheInputOnWindows)
{
    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string bytes = "0.5\r\x1A" "7\r\n";
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::rewind(file);
    DescriptorInput input{fileno(file)};
    const auto source = std::make_unique<ByteSource>();
    open_byte_source(*source, {read_descriptor, &input});
    std::string read;
    for (int byte = peek_byte(*source); byte != ByteSource::END; byte = peek_byte(*source)) {
        read += static_cast<char>(byte);
        skip_byte(*source);
    }
    std::fclose(file);
#ifdef _WIN32
    EXPECT_EQ(read, "0.5\r");
#else
    EXPECT_EQ(read, bytes);
#endif
    EXPECT_FALSE(source->read_failed);
}

#ifndef _WIN32
// The same from a real descriptor: a pipe that does not wait gives the bytes
// it holds, then EAGAIN while its writer keeps it open.
TEST(ReadErrorAfterBytes, FromAPipeThatDoesNotWait)
{
    Pipe pipe;
    ASSERT_TRUE(pipe.created());
    ASSERT_EQ(fcntl(pipe.reader(), F_SETFL, O_NONBLOCK), 0);
    const std::string bytes = BEFORE_X1 + "0.25\n  SET X2 = 0.1";
    ASSERT_EQ(write(pipe.writer(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

    DescriptorInput input{pipe.reader()};
    const auto source = std::make_unique<ByteSource>();
    open_byte_source(*source, {read_descriptor, &input});
    InputPoint point{};
    EXPECT_FALSE(read_script(*source, point));
}
#endif

}  // namespace
}  // namespace qel_morvak::test
