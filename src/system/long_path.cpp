#include "system/long_path.h"

#include <cstddef>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "system/wide_text.h"
#endif

namespace qel_morvak {

namespace {

// MAX_PATH: the longest full path Windows opens as given is one unit
// shorter, room being kept for the terminating null.
constexpr std::size_t PATH_LIMIT = 260;

// Given to the file system unchanged, at any length.
constexpr std::u16string_view VERBATIM_PREFIX = u"\\\\?\\";
constexpr std::u16string_view VERBATIM_UNC_PREFIX = u"\\\\?\\UNC\\";
constexpr std::u16string_view NT_PREFIX = u"\\??\\";
// The device namespace: \\.\NUL, \\.\COM1, \\.\pipe\name.
constexpr std::u16string_view DEVICE_PREFIX = u"\\\\.\\";
constexpr std::u16string_view UNC_PREFIX = u"\\\\";

}  // namespace

std::u16string name_to_open(std::u16string_view name, std::u16string_view full_path)
{
    // A name in the \\?\ or \??\ form is opened as written, at any length,
    // whatever its full path says: GetFullPathNameW reads \??\C:\x as a
    // folder "??" in the root of the current drive.
    if (full_path.size() < PATH_LIMIT || name.starts_with(VERBATIM_PREFIX) || name.starts_with(NT_PREFIX) ||
        full_path.starts_with(DEVICE_PREFIX)) {
        return std::u16string(name);
    }
    if (full_path.starts_with(VERBATIM_PREFIX)) {
        // The current directory was itself given in that form.
        return std::u16string(full_path);
    }
    if (full_path.starts_with(UNC_PREFIX)) {
        return std::u16string(VERBATIM_UNC_PREFIX) + std::u16string(full_path.substr(UNC_PREFIX.size()));
    }
    return std::u16string(VERBATIM_PREFIX) + std::u16string(full_path);
}

#ifdef _WIN32
namespace {

// The full path Windows makes of the name; empty when it cannot make one.
// GetFullPathNameW takes names of any length when its buffer is large
// enough: asked with none, it tells the size it needs.
std::wstring full_path_of(const std::wstring& name)
{
    DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    // The size changes only if the current directory does between the calls.
    for (int attempt = 0; attempt < 3 && size != 0; ++attempt) {
        std::wstring buffer(size, L'\0');
        const DWORD length = GetFullPathNameW(name.c_str(), size, buffer.data(), nullptr);
        if (length < size) {
            buffer.resize(length);
            return buffer;
        }
        size = length;
    }
    return L"";
}

}  // namespace

std::wstring windows_name_to_open(const char* path)
{
    const std::u16string units = utf16_from_wtf8(path);
    const std::wstring name(units.begin(), units.end());
    const std::wstring full = full_path_of(name);
    const std::u16string chosen = name_to_open(units, std::u16string(full.begin(), full.end()));
    return std::wstring(chosen.begin(), chosen.end());
}
#endif

}  // namespace qel_morvak
