/*
 * Keeps surrogate pairs whole when UTF-16 text is written in bounded pieces: one function trims
 * each offered piece, and the other picks where the next piece starts.
 */
#include "system/console_pieces.h"

#include "system/surrogates.h"

namespace qel_morvak {

namespace {

// True when end lies between the halves of a pair.
bool splits_a_pair(std::u16string_view units, std::size_t end)
{
    return end > 0 && end < units.size() && is_high_surrogate(units[end - 1]) && is_low_surrogate(units[end]);
}

}  // namespace

std::size_t console_piece_length(std::u16string_view units, std::size_t at, std::size_t limit)
{
    const std::size_t left = units.size() - at;
    std::size_t count = left < limit ? left : limit;
    // A one-unit piece is kept even when it splits a pair, because trimming it would offer
    // nothing.
    if (count > 1 && splits_a_pair(units, at + count)) {
        --count;
    }
    return count;
}

std::size_t next_console_start(std::u16string_view units, std::size_t at, std::size_t written)
{
    const std::size_t end = at + written;
    if (written > 1 && splits_a_pair(units, end)) {
        return end - 1;
    }
    return end;
}

}  // namespace qel_morvak
