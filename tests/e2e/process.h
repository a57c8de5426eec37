#pragma once

// Commands started with their standard streams given, waited for, and the
// files they wrote read back: what the runs of both programs are made of.

#include <sys/types.h>

#include <string>
#include <vector>

namespace qel_morvak::test {

// The bytes of the file at path; empty when it cannot be read.
std::string read_file(const std::string& path);

// A standard stream of a started command: the descriptor of this process
// when it is 0 or more, the file at path otherwise (opened for reading as
// standard input, created or truncated as an output).
struct Stream {
    std::string path;
    int descriptor = -1;
};

// Starts the command words[0] (looked up in PATH when it holds no slash)
// with the other words as its arguments, in working_dir when one is given,
// and returns its process id; -1, and a failure of the test, when it could
// not start. It gets no other descriptor of this process that was opened
// close-on-exec. It starts with no signal blocked, and SIGPIPE at its
// default unless keep_ignored_signals, in which case an ignored SIGPIPE
// stays ignored.
pid_t start_command(std::vector<std::string> words, const Stream& in, const Stream& out, const Stream& err,
                    bool keep_ignored_signals = false, const std::string& working_dir = "");

// The exit status of a process this test started, -1 if it ended by a
// signal (signal then tells which) or could not be waited for, waiting for it.
int wait_for_exit(pid_t pid, int* signal = nullptr);

}  // namespace qel_morvak::test
