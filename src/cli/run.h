#pragma once

#include <span>
#include <string_view>

#include "report/report.h"
#include "text/byte_source.h"

namespace qel_morvak {

// What a run prints for a script once it is open, and its exit status.
struct ScriptOutcome {
    int status;
    // One of the messages, or the report in the caller's buffer.
    std::string_view text;
};

// The steps after the script is open: read the point, check its domain,
// evaluate it and format the report into report.
ScriptOutcome run_script(ByteSource& script, bool notch, std::span<char, REPORT_CAPACITY> report);

// The whole run on the arguments as byte strings (entry 0 is not examined):
// everything it prints goes to standard output, and its result is the exit
// status.
int run(int argc, const char* const* argv);

}  // namespace qel_morvak
