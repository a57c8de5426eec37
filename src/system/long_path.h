#pragma once

#include <string>
#include <string_view>

namespace qel_morvak {

// Windows opens a name whose full path has 260 UTF-16 units or more only in
// the \\?\ form, unless the system has long paths turned on. That form goes
// to the file system unchanged, so it is made of the full path Windows
// itself makes of the name (GetFullPathNameW): joined to the current
// directory, "/" read as "\", "." and ".." resolved, the dots and spaces
// that end the name dropped, and a device name such as NUL or COM1 turned
// into the device (\\.\NUL).

// The name to open, given the full path Windows makes of it (empty when it
// could not be made): the name as given while that path is shorter than
// 260 units, which keeps every name that opens today on the path it takes;
// from there on the \\?\ form of the full path (\\?\UNC\server\share\...
// for a network name). A name Windows opens without a limit, and one whose
// full path is a device, is opened as given: in the \\?\ form a device name
// would be a disk file.
std::u16string name_to_open(std::u16string_view name, std::u16string_view full_path);

#ifdef _WIN32
// name_to_open for a WTF-8 name, with the full path Windows makes of it.
std::wstring windows_name_to_open(const char* path);
#endif

}  // namespace qel_morvak
