#pragma once

// What the unit tests' tables share: the bit patterns of doubles, and a
// case's name where GoogleTest lists and prints it.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace qel_morvak {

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

// A table's case with a name of its own.
template <typename Case>
concept NamedCase = requires(const Case& c) { std::string(c.name); };

// For INSTANTIATE_TEST_SUITE_P: each case is listed by its name.
struct CaseName {
    template <NamedCase Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};
inline constexpr CaseName case_name{};

// GoogleTest looks for PrintTo beside the case's type, and every table's
// type is declared in this unnamed namespace of its test file.
namespace {

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

}  // namespace qel_morvak
