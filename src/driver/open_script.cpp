#include "driver/open_script.h"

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

}  // namespace

std::FILE* open_script(const char* path)
{
    std::FILE* script = open_for_reading(path);
    if (script == nullptr) {
        return nullptr;
    }
    const int first = std::getc(script);
    if (first == EOF) {
        if (std::ferror(script)) {
            std::fclose(script);
            return nullptr;
        }
    } else {
        std::ungetc(first, script);
    }
    return script;
}

}  // namespace qel_morvak
