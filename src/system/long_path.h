#pragma once

#include <string>
#include <string_view>

namespace qel_morvak {

// Windows opens a name of 260 UTF-16 units or more (its full path counted)
// only in the \\?\ form, unless the system has long paths turned on. That
// form is handed to the file system as it is, so the full path has to be
// worked out first, the way Windows does for the short form. This is plain
// code, with no system calls: the current directories are given.

// The current directory of a drive ("D:\work") for a name relative to a
// drive that is not the current one ("D:notes.txt"); an empty text when
// that drive has none, which makes its root the directory.
using DriveDirectory = std::u16string (*)(char16_t drive);

// The full path Windows makes of a name: joined to the current directory
// (or that of its drive), "/" as "\", runs of separators as one, "." and
// ".." segments resolved, a dot ending a folder's name and the dots and
// spaces ending the last name dropped. \\?\ and \\.\ names, which Windows
// does not rewrite, are returned as they are.
std::u16string full_path_name(std::u16string_view name, std::u16string_view current_directory,
                              DriveDirectory drive_directory);

// The name to open: the name as given while its full path is shorter than
// 260 units, which keeps every name that opens today on the path it takes;
// the \\?\ form of its full path from there on (\\?\UNC\server\share\...
// for a network name).
std::u16string name_to_open(std::u16string_view name, std::u16string_view current_directory,
                            DriveDirectory drive_directory);

#ifdef _WIN32
// name_to_open for a WTF-8 name, with this process's current directories.
std::wstring windows_name_to_open(const char* path);
#endif

}  // namespace qel_morvak
