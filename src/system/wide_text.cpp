/*
 * Converts between Windows UTF-16 code units and WTF-8 byte strings, and turns a wide command line
 * into byte arguments. wtf8_from_utf16 joins each well-formed surrogate pair into one code point
 * and encodes every other unit, a lone surrogate included, through append_code_point.
 * utf16_from_wtf8 walks the bytes with decode_at, which accepts surrogate code points, and writes
 * each code point back as one or two units through append_utf16. byte_arguments converts each
 * argument first and only then builds the pointer array.
 */
#include "system/wide_text.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "system/surrogates.h"

namespace qel_morvak {

namespace {

// Picks 1 to 4 bytes by the size of code; a lone surrogate takes the three-byte form, so 0xD800
// gives ED A0 80, which decode_at reads back.
void append_code_point(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void append_utf16(std::u16string& out, std::uint32_t code)
{
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        // Example: U+1F600 leaves 0xF600 after the subtraction; its top ten bits give 0xD800 +
        // 0x3D = 0xD83D and its low ten bits give 0xDC00 + 0x200 = 0xDE00.
        out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
}

// The code point of the sequence that begins at bytes[at], and its length;
// length 0 when no well-formed sequence (surrogates allowed) begins there.
struct Decoded {
    std::uint32_t code;
    std::size_t length;
};

Decoded decode_at(std::string_view bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const std::uint32_t lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    // Leads 0xC0 and 0xC1 could only start overlong forms and leads above 0xF4 only code points
    // past U+10FFFF, so they fail here; a continuation byte as lead fails too.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text fails instead of reading past it.
    if (bytes.size() - at < length) {
        return {0, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint32_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            return {0, 0};
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms and code points beyond U+10FFFF would give a second
    // spelling of one name, or none.
    if (code < least || code > 0x10FFFF) {
        return {0, 0};
    }
    return {code, length};
}

}  // namespace

std::string wtf8_from_utf16(std::u16string_view units)
{
    std::string out;
    // Each unit gives at most three bytes; a pair gives four bytes for two units.
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t code = units[i];
        if (is_high_surrogate(code) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        append_code_point(out, code);
    }
    return out;
}

std::u16string utf16_from_wtf8(std::string_view bytes)
{
    std::u16string out;
    // Each byte gives at most one unit, since four bytes give at most two.
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Decoded decoded = decode_at(bytes, at);
        if (decoded.length == 0) {
            out += u'\uFFFD';
            // Only the bad byte is passed, so decoding starts again at the next one and each bad
            // byte becomes its own U+FFFD.
            ++at;
            continue;
        }
        // A pair spelled as two three-byte sequences would be a second
        // spelling of the character its four bytes spell.
        if (is_high_surrogate(decoded.code) && at + decoded.length < bytes.size()) {
            const Decoded next = decode_at(bytes, at + decoded.length);
            if (next.length != 0 && is_low_surrogate(next.code)) {
                out += u"\uFFFD\uFFFD";
                at += decoded.length + next.length;
                continue;
            }
        }
        append_utf16(out, decoded.code);
        at += decoded.length;
    }
    return out;
}

ByteArguments byte_arguments(int argc, const wchar_t* const* wide_argv)
{
    ByteArguments arguments;
    arguments.texts.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        // The units up to the terminating null, which is not copied.
        const std::u16string units(wide_argv[i], wide_argv[i] + std::wcslen(wide_argv[i]));
        arguments.texts.push_back(wtf8_from_utf16(units));
    }
    // The texts are all in place before any pointer into them is taken.
    for (const std::string& text : arguments.texts) {
        // argv holds pointers into texts, so texts must not change while argv is in use.
        arguments.argv.push_back(text.c_str());
    }
    // A null entry after the last argument, as main's argv[argc].
    arguments.argv.push_back(nullptr);
    return arguments;
}

}  // namespace qel_morvak
