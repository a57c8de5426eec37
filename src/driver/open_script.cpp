#include "driver/open_script.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <string>

#include "driver/long_path.h"
#endif

namespace qel_morvak {

namespace {

std::FILE* open_for_reading(const char* path)
{
#ifdef _WIN32
    // The path is the WTF-8 of a UTF-16 argument; the wide name is the one the
    // user gave, which the ANSI code page may have no characters for, in its
    // \\?\ form when its full path is too long for the short one.
    const std::wstring wide = windows_name_to_open(path);
    return _wfopen(wide.c_str(), L"rt");
#else
    return std::fopen(path, "rt");
#endif
}

// Asked of the open file rather than found by reading a byte: the reader
// reads the descriptor itself, and a byte in the stream's buffer would be lost
// to it. (Windows' C library refuses to open a directory at all.)
bool is_directory(std::FILE* file)
{
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

#ifndef _WIN32
// 32-bit Linux opens a file of 2 GiB or more only with 64-bit file offsets,
// which the build asks of the C library (cmake/large_files.cmake).
static_assert(sizeof(off_t) == 8, "built without 64-bit file offsets");
#endif

std::FILE* open_script(const char* path)
{
    std::FILE* script = open_for_reading(path);
    if (script == nullptr) {
        return nullptr;
    }
    if (is_directory(script)) {
        std::fclose(script);
        return nullptr;
    }
    return script;
}

}  // namespace qel_morvak
