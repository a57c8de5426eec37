// The entry point: the arguments as byte strings, then the run sequence,
// which lives in the core library with everything it calls.

#include "cli/run.h"

#ifdef _WIN32
#include "system/wide_text.h"

// Linked with -municode: the command line comes as the UTF-16 the user typed,
// whatever the ANSI code page, and goes on as WTF-8 bytes (see wide_text.h).
int wmain(int argc, wchar_t** wide_argv)
{
    const qel_morvak::ByteArguments arguments = qel_morvak::byte_arguments(argc, wide_argv);
    return qel_morvak::run(argc, arguments.argv.data());
}
#else
int main(int argc, char** argv)
{
    return qel_morvak::run(argc, argv);
}
#endif
