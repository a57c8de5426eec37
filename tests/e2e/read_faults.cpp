#include "read_faults.h"

#include <cstdlib>

#include "program.h"

namespace qel_morvak::test {

std::string read_faults_unavailable()
{
    if (!program_runs_natively()) {
        return "strace would trace the emulator's own reads, not the program's";
    }
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
        return "strace is missing, or may not trace here";
    }
    return "";
}

std::vector<std::string> failing_read_launcher(const std::string& path, const std::string& error, int read)
{
    // -P: only reads of the file count, not those of a dynamic loader. A
    // sanitizer build keeps its checks, but for LeakSanitizer, which cannot
    // run under a tracer.
    const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
    const std::string no_leak_check =
        "ASAN_OPTIONS=" + std::string(sanitizer_options != nullptr ? sanitizer_options : "") + ":detect_leaks=0";
    return {"strace", "-qq", "-o", "/dev/null", "-P", path, "-e", "trace=read",
            "-e", "inject=read:error=" + error + ":when=" + std::to_string(read),
            "-E", no_leak_check, "--"};
}

}  // namespace qel_morvak::test
