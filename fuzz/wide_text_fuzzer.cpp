// The WTF-8 / UTF-16 converter on arbitrary input, read both as bytes and as
// UTF-16 units (pairs of bytes, low byte first). Any units go to WTF-8 and
// back unchanged; bytes that are WTF-8 come back as the same bytes, and any
// other bytes come back changed; whatever comes out is well-formed; and
// bytes give exactly the units a reference decoder gives. The checker and
// the decoder here are written from the table of well-formed UTF-8
// sequences rather than from the converter.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "system/wide_text.h"

namespace {

using namespace qel_morvak;

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Well-formed UTF-8 sequences by their first byte: the range of the second
// byte and the number of bytes. Surrogates (ED A0..BF) are allowed, as WTF-8
// allows them.
struct LeadRow {
    unsigned char first_low, first_high, second_low, second_high;
    std::size_t length;
};

constexpr LeadRow LEADS[] = {
    {0x00, 0x7F, 0, 0, 1},          {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEF, 0x80, 0xBF, 3},    {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4},
    {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// The length of the well-formed sequence at the start of bytes, 0 if none.
std::size_t sequence_length(std::string_view bytes)
{
    if (bytes.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (const LeadRow& row : LEADS) {
        if (byte(0) < row.first_low || byte(0) > row.first_high) {
            continue;
        }
        if (bytes.size() < row.length) {
            return 0;
        }
        if (row.length > 1 && (byte(1) < row.second_low || byte(1) > row.second_high)) {
            return 0;
        }
        for (std::size_t i = 2; i < row.length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF) {
                return 0;
            }
        }
        return row.length;
    }
    return 0;
}

// WTF-8: well-formed sequences, surrogates allowed, but never a high
// surrogate's three bytes (ED A0..AF) right before a low one's (ED B0..BF).
bool is_wtf8(std::string_view bytes)
{
    bool after_high = false;
    while (!bytes.empty()) {
        const std::size_t length = sequence_length(bytes);
        if (length == 0) {
            return false;
        }
        const bool surrogate = length == 3 && static_cast<unsigned char>(bytes[0]) == 0xED &&
                               static_cast<unsigned char>(bytes[1]) >= 0xA0;
        const bool high = surrogate && static_cast<unsigned char>(bytes[1]) <= 0xAF;
        if (after_high && surrogate && !high) {
            return false;
        }
        after_high = high;
        bytes.remove_prefix(length);
    }
    return true;
}

bool is_half(std::string_view bytes, unsigned char low, unsigned char high)
{
    return sequence_length(bytes) == 3 && static_cast<unsigned char>(bytes[0]) == 0xED &&
           static_cast<unsigned char>(bytes[1]) >= low && static_cast<unsigned char>(bytes[1]) <= high;
}

// The units the bytes spell: U+FFFD for each byte that begins no
// well-formed sequence, and for each half of a pair spelled as two
// three-byte sequences.
std::u16string reference_units(std::string_view bytes)
{
    std::u16string units;
    while (!bytes.empty()) {
        const std::size_t length = sequence_length(bytes);
        if (length == 0) {
            units += u'\uFFFD';
            bytes.remove_prefix(1);
            continue;
        }
        if (is_half(bytes, 0xA0, 0xAF) && is_half(bytes.substr(3), 0xB0, 0xBF)) {
            units += u"\uFFFD\uFFFD";
            bytes.remove_prefix(6);
            continue;
        }
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
        std::uint32_t code = length == 1 ? byte(0) : byte(0) & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            code = code << 6 | (byte(i) & 0x3F);
        }
        if (code < 0x10000) {
            units += static_cast<char16_t>(code);
        } else {
            units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        bytes.remove_prefix(length);
    }
    return units;
}

void check_units(const std::uint8_t* data, std::size_t size)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    const std::string bytes = wtf8_from_utf16(units);
    if (!is_wtf8(bytes)) {
        finding("units give bytes that are not WTF-8");
    }
    if (utf16_from_wtf8(bytes) != units) {
        finding("units do not come back from their WTF-8");
    }
}

void check_bytes(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string units = utf16_from_wtf8(bytes);
    if (units != reference_units(bytes)) {
        finding("bytes give other units than the reference decoder");
    }
    const std::string back = wtf8_from_utf16(units);
    if (!is_wtf8(back)) {
        finding("bytes come back as bytes that are not WTF-8");
    }
    if ((back == bytes) != is_wtf8(bytes)) {
        finding(is_wtf8(bytes) ? "WTF-8 does not come back as the same bytes" : "bytes that are not WTF-8 come back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check_units(data, size);
    check_bytes(data, size);
    return 0;
}
