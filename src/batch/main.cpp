// The batch program's entry point: the arguments as byte strings, the
// standard streams as bytes, then the run, which lives in the core library.

#include "batch/run_batch.h"
#include "system/standard_streams.h"

#ifdef _WIN32
#include <cwchar>
#include <string>
#include <vector>

#include "system/wide_text.h"

// Linked with -municode, as the other program: the arguments come as UTF-16
// and go on as WTF-8 bytes (see wide_text.h).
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
    qel_morvak::use_binary_standard_streams();
    return qel_morvak::run_batch(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    qel_morvak::use_binary_standard_streams();
    return qel_morvak::run_batch(argc, argv);
}
#endif
