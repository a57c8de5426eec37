// The batch program's entry point: the arguments as byte strings, the
// standard streams as bytes, then the run, which lives in the core library.

#include "batch/run_batch.h"
#include "system/standard_streams.h"

#ifdef _WIN32
#include "system/wide_text.h"

// Linked with -municode, as the other program: the arguments come as UTF-16
// and go on as WTF-8 bytes (see wide_text.h).
int wmain(int argc, wchar_t** wide_argv)
{
    const qel_morvak::ByteArguments arguments = qel_morvak::byte_arguments(argc, wide_argv);
    qel_morvak::use_binary_standard_streams();
    return qel_morvak::run_batch(argc, arguments.argv.data());
}
#else
int main(int argc, char** argv)
{
    qel_morvak::use_binary_standard_streams();
    return qel_morvak::run_batch(argc, argv);
}
#endif
