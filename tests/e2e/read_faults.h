#pragma once

// Reads of a file made to fail where a test says, as on a failing disk,
// network share or device: strace injects the error.

#include <string>
#include <vector>

namespace qel_morvak::test {

// Why reads cannot be made to fail here, "" when they can: under an
// emulator strace would trace the emulator's own reads, not the program's,
// and strace may be missing or not allowed to trace.
std::string read_faults_unavailable();

// The launcher's words that run a command with its read-th read of the file
// at path (counted from 1) failing with error, an errno name ("EIO").
std::vector<std::string> failing_read_launcher(const std::string& path, const std::string& error, int read);

}  // namespace qel_morvak::test
