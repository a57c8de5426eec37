/*
 * Checks two helpers that cut UTF-16 text into pieces for console writes. console_piece_length
 * gives how many units from a start may be offered under a limit. next_console_start turns the
 * count a console reports as taken into the next start. Both keep a high surrogate and the low one
 * after it together, unless that would leave a piece or a step of zero units. The tables fix each
 * case on TEXT, the range test fixes the surrogate bounds, and the last test chains both helpers
 * the way a writing loop would.
 */
#include "system/console_pieces.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace qel_morvak::test {
namespace {

// "a", the pair of U+1F600, "b", the pair of U+10000, "c".
const std::u16string TEXT{u'a', 0xD83D, 0xDE00, u'b', 0xD800, 0xDC00, u'c'};

// One row of the length table: the start index into TEXT, the limit passed in and the length
// expected back.
struct PieceCase {
    const char* name;
    std::size_t at;
    std::size_t limit;
    std::size_t expected;
};

class PieceLength : public testing::TestWithParam<PieceCase> {};

TEST_P(PieceLength, NeverEndsInsideAPair)
{
    const PieceCase& c = GetParam();
    // TEXT has 7 units with pairs at 1-2 and 4-5, so a piece that would end at 2 or 5 falls inside
    // a pair.
    EXPECT_EQ(console_piece_length(TEXT, c.at, c.limit), c.expected);
}

// FromInsideToInsideAPair starts at 2 with limit 3; the end at 5 splits the pair at 4-5, so the
// piece shrinks to 2 units.
INSTANTIATE_TEST_SUITE_P(Table, PieceLength,
                         testing::Values(PieceCase{"AllThatIsLeft", 0, 100, 7}, PieceCase{"EndsBeforeAPair", 0, 1, 1},
                                         PieceCase{"WouldEndInsideAPair", 0, 2, 1},
                                         PieceCase{"EndsAfterAPair", 0, 3, 3},
                                         PieceCase{"FromInsideToInsideAPair", 2, 3, 2},
                                         PieceCase{"PairAtTheStart", 4, 2, 2},
                                         // One unit is all the call may take.
                                         PieceCase{"LimitOfOne", 1, 1, 1}, PieceCase{"LastUnit", 6, 8, 1}),
                         testing::PrintToStringParamName());

struct StartCase {
    const char* name;
    std::size_t at;
    std::size_t written;
    std::size_t expected;
};

class NextStart : public testing::TestWithParam<StartCase> {};

TEST_P(NextStart, WritesAPairInOneCall)
{
    const StartCase& c = GetParam();
    EXPECT_EQ(next_console_start(TEXT, c.at, c.written), c.expected);
}

// TakenUpToInsideTheNextPair: 1 + 4 = 5 lands inside the pair at 4-5, so the start moves back to
// 4; OnlyTheFirstHalfTaken keeps 5, since backing up to 4 would equal the start.
INSTANTIATE_TEST_SUITE_P(Table, NextStart,
                         testing::Values(StartCase{"AllTaken", 0, 7, 7}, StartCase{"TakenUpToAPair", 0, 1, 1},
                                         StartCase{"TakenUpToInsideAPair", 0, 2, 1},
                                         StartCase{"TakenUpToInsideTheNextPair", 1, 4, 4},
                                         StartCase{"TakenThroughAPair", 1, 2, 3},
                                         // Going back to the first half would
                                         // not move on.
                                         StartCase{"OnlyTheFirstHalfTaken", 4, 1, 5}),
                         testing::PrintToStringParamName());

// Two units after "a": a pair only when the first is in D800-DBFF and the
// second in DC00-DFFF, both ends of each range included.
struct EdgeCase {
    const char* name;
    char16_t first;
    char16_t second;
    bool pair;
};

class SurrogateRanges : public testing::TestWithParam<EdgeCase> {};

TEST_P(SurrogateRanges, AreTheirBoundsExactly)
{
    const EdgeCase& c = GetParam();
    const std::u16string text{u'a', c.first, c.second, u'b'};
    const std::size_t end_of_a = 1;
    // With a pair, an end at 2 splits it and both calls back off to 1; without one, 2 is a
    // character boundary and stays.
    const std::size_t inside = c.pair ? end_of_a : 2;
    EXPECT_EQ(console_piece_length(text, 0, 2), inside);
    EXPECT_EQ(next_console_start(text, 0, 2), inside);
}

INSTANTIATE_TEST_SUITE_P(Table, SurrogateRanges,
                         testing::Values(EdgeCase{"FirstPair", 0xD800, 0xDC00, true},
                                         EdgeCase{"LastPair", 0xDBFF, 0xDFFF, true},
                                         EdgeCase{"BelowTheHighRange", 0xD7FF, 0xDC00, false},
                                         EdgeCase{"TwoLowHalves", 0xDC00, 0xDFFF, false},
                                         EdgeCase{"TwoHighHalves", 0xD800, 0xDBFF, false},
                                         EdgeCase{"AboveTheLowRange", 0xDBFF, 0xE000, false}),
                         testing::PrintToStringParamName());

// Whatever a console takes of each piece (two units or more), every call
// begins on a character and the text goes out whole.
TEST(ConsolePieces, ShortWritesNeverSplitAPair)
{
    // True when at lies inside TEXT and the unit before it is a high surrogate, so a call starting
    // there would begin on a low half.
    const auto inside_a_pair = [](std::size_t at) {
        return at > 0 && at < TEXT.size() && TEXT[at - 1] >= 0xD800 && TEXT[at - 1] <= 0xDBFF;
    };
    for (std::size_t taken = 2; taken <= 4; ++taken) {
        SCOPED_TRACE(taken);
        std::size_t at = 0;
        std::u16string out;
        while (at < TEXT.size()) {
            const std::size_t offered = console_piece_length(TEXT, at, 4);
            const std::size_t written = offered < taken ? offered : taken;
            // With taken 2 the starts go 0, 1, 3, 4, 6, 7: at 3 the piece offers 4 units, but 3 +
            // 2 = 5 splits the pair, so the next start is 4.
            const std::size_t next = next_console_start(TEXT, at, written);
            // Without progress the loop would never end; ASSERT stops this pass at once.
            ASSERT_GT(next, at);
            EXPECT_FALSE(inside_a_pair(next)) << "a call begins at " << next;
            out += TEXT.substr(at, next - at);
            at = next;
        }
        EXPECT_EQ(out, TEXT);
    }
}

}  // namespace
}  // namespace qel_morvak::test
