#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel_morvak {

// Windows names files and arguments in UTF-16 code units, which need not be
// valid UTF-16: an unpaired surrogate is a legal unit of a file name. The
// program works on byte strings, so such text travels as WTF-8: UTF-8 for
// every character, and the three-byte form of the surrogate for a unit that
// has no partner. The conversion is lossless both ways, so any file the user
// can name can be opened, and a valid name gives exactly its UTF-8 bytes.
std::string wtf8_from_utf16(std::u16string_view units);

// The inverse for every text that wtf8_from_utf16 gives. Bytes that are no
// such text (never produced from a command line) each become U+FFFD, and so
// does each half of a surrogate pair spelled as two three-byte sequences:
// only the four-byte form spells the character.
std::u16string utf16_from_wtf8(std::string_view bytes);

// A command line as byte strings, for both programs' wmain: each UTF-16
// argument as WTF-8, and argv pointing into them, ending in a null pointer
// as main's does.
struct ByteArguments {
    std::vector<std::string> texts;
    std::vector<const char*> argv;
};

ByteArguments byte_arguments(int argc, const wchar_t* const* wide_argv);

}  // namespace qel_morvak
