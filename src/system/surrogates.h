#pragma once

#include <cstdint>

namespace qel_morvak {

// A character beyond U+FFFF is two UTF-16 units: a high surrogate, then a
// low one. Either unit alone is still a legal unit of a Windows name.
constexpr bool is_high_surrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool is_low_surrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace qel_morvak
