#pragma once

// What the unit tests' tables share: the bit patterns of doubles, and (from
// named_cases.h) a case's name where GoogleTest lists and prints it.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "named_cases.h"

namespace qel_morvak::test {

inline constexpr double INFINITE = std::numeric_limits<double>::infinity();

inline double from_bits(std::uint64_t bits)
{
    return std::bit_cast<double>(bits);
}

inline std::uint64_t bits_of(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}

// "0x" and 16 digits: a failure shows the bits, so a wrong sign of zero or a
// NaN of another pattern reads differently from the right one.
inline std::string hex(std::uint64_t bits)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bits));
    return text;
}

inline std::string hex_of(double value)
{
    return hex(bits_of(value));
}

}  // namespace qel_morvak::test
