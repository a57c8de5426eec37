// The entry point: the arguments as byte strings, then the run sequence,
// which lives in the core library with everything it calls.

#include "cli/run.h"

#ifdef _WIN32
#include <cwchar>
#include <string>
#include <vector>

#include "system/wide_text.h"

// Linked with -municode: the command line comes as the UTF-16 the user typed,
// whatever the ANSI code page, and goes on as WTF-8 bytes (see wide_text.h).
int wmain(int argc, wchar_t** wide_argv)
{
    std::vector<std::string> arguments;
    std::vector<const char*> argv;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        const std::u16string units(wide_argv[i], wide_argv[i] + std::wcslen(wide_argv[i]));
        arguments.push_back(qel_morvak::wtf8_from_utf16(units));
    }
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    return qel_morvak::run(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    return qel_morvak::run(argc, argv);
}
#endif
