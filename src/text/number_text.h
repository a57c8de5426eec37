#pragma once

#include <cstddef>
#include <cstdint>

namespace qel_morvak {

// A number's text as the script delimits it, reduced to bounded size:
// value = sign 0.DIGITS x 10^exponent. Correct rounding of any decimal to a
// double never needs more than 768 significant digits (a point halfway
// between two doubles has at most that many); MAX_DIGITS keeps a margin
// above it. Later digits only leave a sticky mark that says whether any of
// them was non-zero.
struct NumberText {
    static constexpr std::size_t MAX_DIGITS = 780;

    bool negative;
    bool sticky;
    std::size_t digit_count;
    std::int64_t exponent;
    char digits[MAX_DIGITS];
};

}  // namespace qel_morvak
