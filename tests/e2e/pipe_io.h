#pragma once

// Writing into and reading from the pipes between a test and a program it
// started. Every wait is bounded and fails the test rather than hang it.

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace qel_morvak::test {

// How long a test waits for a program to read, write or end.
constexpr auto WAIT_BOUND = std::chrono::seconds(30);

// Writes all the bytes into fd; false when a write fails (EPIPE, say).
bool write_all(int fd, const std::string& bytes);

// Reads fd into text, within the bound, until done(text) holds or the pipe
// ends (text tells which); false when the bound passes or a read fails first.
bool read_until(int fd, std::string& text, const std::function<bool(const std::string&)>& done);

// Reads fd to its end, which comes when the writers have closed it; false
// when the bound passes first.
bool read_to_end(int fd, std::string& text);

// SIGPIPE blocked for this thread while it writes: a program that went away
// early gives EPIPE and a failed test, not the end of the test process.
class PipeSignalBlocked {
public:
    PipeSignalBlocked();
    ~PipeSignalBlocked();
    PipeSignalBlocked(const PipeSignalBlocked&) = delete;
    PipeSignalBlocked& operator=(const PipeSignalBlocked&) = delete;

private:
    sigset_t pipe_signal_;
    sigset_t previous_;
};

}  // namespace qel_morvak::test
