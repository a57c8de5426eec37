#pragma once

// A double's bits and back: the tests compare values bit for bit, NaNs and
// signed zeros included, where == would not.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qel_morvak::test {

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
