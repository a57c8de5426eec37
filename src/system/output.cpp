#include "system/output.h"

#include <cstdio>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "system/console_pieces.h"
#include "system/wide_text.h"
#endif

namespace qel_morvak {

#ifdef _WIN32
namespace {

// Files and pipes get the bytes, names in UTF-8 as on every platform. A
// console shows characters, not bytes: its text goes through WriteConsoleW,
// so that a name shows as typed whatever the console's code page, which is
// the user's and stays as it is.
HANDLE console_output()
{
    static const HANDLE console = [] {
        const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        return GetConsoleMode(handle, &mode) ? handle : nullptr;
    }();
    return console;
}

// Held until finish_output, so that no character is split between writes.
std::string console_text;

bool write_console(HANDLE console, const std::string& text)
{
    std::u16string units;
    for (const char16_t unit : utf16_from_wtf8(text)) {
        if (unit == u'\n') {
            units += u'\r';
        }
        units += unit;
    }
    // Consoles take a bounded amount in one call, and may take less; no call
    // ends between the two halves of a surrogate pair.
    constexpr std::size_t PIECE = 8192;
    const std::wstring wide(units.begin(), units.end());
    std::size_t at = 0;
    while (at < units.size()) {
        const std::size_t count = console_piece_length(units, at, PIECE);
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(count), &written, nullptr) ||
            written == 0 || written > count) {
            return false;
        }
        at = next_console_start(units, at, written);
    }
    return true;
}

}  // namespace
#endif

void write_output(std::string_view text)
{
#ifdef _WIN32
    if (console_output() != nullptr) {
        console_text.append(text);
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool finish_output()
{
#ifdef _WIN32
    if (HANDLE console = console_output(); console != nullptr) {
        const bool written = write_console(console, console_text);
        console_text.clear();
        return written;
    }
#endif
    const bool flushed = std::fflush(stdout) == 0;
    return flushed && std::ferror(stdout) == 0;
}

}  // namespace qel_morvak
