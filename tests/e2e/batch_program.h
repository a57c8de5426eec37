#pragma once

// Runs of the batch program built beside the program under test (by the
// same emulator, when there is one), with standard input given.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "program.h"

namespace qel_morvak::test {

// The command that runs the batch program; a failure of the test when it is
// not beside the program under test.
std::vector<std::string> batch_command();

// Runs it with these arguments and the bytes on standard input; its output
// is captured (into stdout_path instead, when one is given).
ProgramRun run_batch(const std::vector<std::string>& arguments, const std::string& input,
                     const std::string& stdout_path = "");

// As run_batch with the launcher's words in front of the command (a tracer)
// and standard input read from the file input_path.
ProgramRun run_batch_under(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                           const std::string& input_path);

// Starts it with its standard input and output on the descriptors in and
// out and its standard error into err_path; returns its process id, -1
// when it could not start. Signals start at their defaults unless
// keep_ignored_signals, in which case an ignored SIGPIPE stays ignored.
pid_t start_batch(const std::vector<std::string>& arguments, int in, int out, const std::string& err_path,
                  bool keep_ignored_signals = false);

// Runs it with standard input fed through a pipe by write_input (which gets
// the pipe's writing end and returns when done) and reports the peak
// resident memory of the process, as run_program_measured does.
MeasuredRun run_batch_measured(const std::vector<std::string>& arguments,
                               const std::function<void(int writer)>& write_input);

}  // namespace qel_morvak::test
