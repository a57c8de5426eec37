#include "system/long_path.h"

#include <cstddef>
#include <vector>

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

constexpr std::u16string_view VERBATIM_PREFIX = u"\\\\?\\";
constexpr std::u16string_view VERBATIM_UNC_PREFIX = u"\\\\?\\UNC\\";

bool is_separator(char16_t unit)
{
    return unit == u'\\' || unit == u'/';
}

char16_t upper_letter(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

// "C:" and what follows.
bool has_drive(std::u16string_view path)
{
    return path.size() >= 2 && upper_letter(path[0]) >= u'A' && upper_letter(path[0]) <= u'Z' && path[1] == u':';
}

// \\?\ and \??\ names go to the file system unchanged; \\.\ and //?/ names
// are Windows' device namespace. Neither is a name to rewrite.
bool is_verbatim(std::u16string_view path)
{
    return path.starts_with(VERBATIM_PREFIX) || path.starts_with(u"\\??\\");
}

bool is_device(std::u16string_view path)
{
    return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
           (path[2] == u'.' || path[2] == u'?') && is_separator(path[3]);
}

bool is_unc(std::u16string_view path)
{
    return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]) && !is_device(path);
}

// The next segment of path from at: the units up to the next separator, at
// moved past the separators that follow it.
std::u16string_view next_segment(std::u16string_view path, std::size_t& at)
{
    const std::size_t begin = at;
    while (at < path.size() && !is_separator(path[at])) {
        ++at;
    }
    const std::u16string_view segment = path.substr(begin, at - begin);
    while (at < path.size() && is_separator(path[at])) {
        ++at;
    }
    return segment;
}

// An absolute path's root, without a separator at its end ("C:",
// "\\server\share", "\\?\C:", "\\?\UNC\server\share"), and the rest.
struct RootAndRest {
    std::u16string root;
    std::u16string_view rest;
};

RootAndRest split_root(std::u16string_view path)
{
    std::size_t at = 0;
    std::u16string root;
    if (path.starts_with(VERBATIM_UNC_PREFIX)) {
        root = VERBATIM_UNC_PREFIX;
        at = VERBATIM_UNC_PREFIX.size();
    } else if (is_verbatim(path)) {
        root = path.substr(0, 3);
        at = 4;
        root += u'\\';
        const std::u16string_view volume = next_segment(path, at);
        root += volume;
        return {root, path.substr(at)};
    } else if (is_unc(path)) {
        root = u"\\\\";
        at = 2;
        while (at < path.size() && is_separator(path[at])) {
            ++at;
        }
    } else if (has_drive(path)) {
        return {std::u16string(path.substr(0, 2)), path.substr(2)};
    } else {
        return {u"", path};
    }
    // A network name: a server and a share, which ".." does not leave.
    root += next_segment(path, at);
    root += u'\\';
    root += next_segment(path, at);
    return {root, path.substr(at)};
}

bool is_dot_or_space(char16_t unit)
{
    return unit == u'.' || unit == u' ';
}

// Windows' rewriting of an absolute path (see full_path_name).
std::u16string normalise(std::u16string_view path)
{
    const RootAndRest split = split_root(path);
    std::vector<std::u16string_view> segments;
    bool ends_as_folder = split.rest.empty() || is_separator(split.rest.back());
    std::size_t at = 0;
    while (at < split.rest.size() && is_separator(split.rest[at])) {
        ++at;
    }
    while (at < split.rest.size()) {
        std::u16string_view segment = next_segment(split.rest, at);
        const bool last = at == split.rest.size();
        if (segment == u"." || segment == u"..") {
            if (segment == u".." && !segments.empty()) {
                segments.pop_back();
            }
            ends_as_folder = ends_as_folder || last;
            continue;
        }
        if (!last || ends_as_folder) {
            // One dot ending a folder's name is dropped.
            if (segment.ends_with(u'.')) {
                segment.remove_suffix(1);
            }
        } else {
            // As are all dots and spaces ending the last name: "script.txt. "
            // is "script.txt".
            while (!segment.empty() && is_dot_or_space(segment.back())) {
                segment.remove_suffix(1);
            }
            ends_as_folder = segment.empty();
            if (segment.empty()) {
                continue;
            }
        }
        segments.push_back(segment);
    }
    std::u16string full = split.root;
    for (const std::u16string_view segment : segments) {
        full += u'\\';
        full += segment;
    }
    if (segments.empty() || ends_as_folder) {
        full += u'\\';
    }
    return full;
}

}  // namespace

std::u16string full_path_name(std::u16string_view name, std::u16string_view current_directory,
                              DriveDirectory drive_directory)
{
    if (name.empty() || is_verbatim(name) || is_device(name)) {
        return std::u16string(name);
    }
    std::u16string absolute;
    if (is_unc(name) || (has_drive(name) && name.size() > 2 && is_separator(name[2]))) {
        absolute = name;
    } else if (has_drive(name)) {
        // "D:notes.txt": relative to the current directory of drive D.
        const char16_t drive = upper_letter(name[0]);
        if (has_drive(current_directory) && upper_letter(current_directory[0]) == drive) {
            absolute = current_directory;
        } else {
            absolute = drive_directory != nullptr ? drive_directory(drive) : u"";
            if (!has_drive(absolute) || upper_letter(absolute[0]) != drive) {
                absolute = {drive, u':', u'\\'};
            }
        }
        absolute += u'\\';
        absolute += name.substr(2);
    } else if (is_separator(name[0])) {
        // "\notes.txt": from the root of the current directory's drive or share.
        absolute = split_root(current_directory).root;
        absolute += name;
    } else {
        absolute = current_directory;
        absolute += u'\\';
        absolute += name;
    }
    return normalise(absolute);
}

std::u16string name_to_open(std::u16string_view name, std::u16string_view current_directory,
                            DriveDirectory drive_directory)
{
    if (name.empty() || is_verbatim(name) || is_device(name)) {
        return std::u16string(name);
    }
    const std::u16string full = full_path_name(name, current_directory, drive_directory);
    if (full.size() < PATH_LIMIT) {
        return std::u16string(name);
    }
    if (is_verbatim(full)) {
        // The current directory was itself given in that form.
        return full;
    }
    if (is_unc(full)) {
        return std::u16string(VERBATIM_UNC_PREFIX) + full.substr(2);
    }
    if (has_drive(full)) {
        return std::u16string(VERBATIM_PREFIX) + full;
    }
    return std::u16string(name);
}

#ifdef _WIN32
namespace {

// A text that a system call writes into a buffer it names the size of;
// empty when the call fails.
template <typename Call>
std::u16string system_text(Call call)
{
    DWORD size = call(nullptr, 0);
    for (int attempt = 0; attempt < 3 && size != 0; ++attempt) {
        std::wstring buffer(size, L'\0');
        const DWORD length = call(buffer.data(), size);
        if (length < size) {
            return std::u16string(buffer.begin(), buffer.begin() + length);
        }
        size = length;  // it grew in between
    }
    return u"";
}

std::u16string process_directory()
{
    return system_text([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
}

// cmd.exe keeps the current directory of each drive in a hidden variable
// named "=D:", which programs inherit, and Windows reads it from there.
std::u16string drive_directory_of(char16_t drive)
{
    const wchar_t variable[] = {L'=', static_cast<wchar_t>(drive), L':', L'\0'};
    return system_text(
        [&variable](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(variable, buffer, size); });
}

}  // namespace

std::wstring windows_name_to_open(const char* path)
{
    const std::u16string units = utf16_from_wtf8(path);
    const std::u16string directory = process_directory();
    const std::u16string name = directory.empty() ? units : name_to_open(units, directory, drive_directory_of);
    return std::wstring(name.begin(), name.end());
}
#endif

}  // namespace qel_morvak
