/*
 * Bounded, interrupt-tolerant I/O on pipe descriptors. write_all and read_until retry when a call
 * is interrupted (EINTR). read_until measures every poll against one deadline fixed at entry, and
 * read_to_end passes a predicate that never holds, so only end of file, a failure or the deadline
 * stops it. PipeSignalBlocked blocks SIGPIPE while it lives and drains any pending one before
 * restoring the mask.
 */
#include "pipe_io.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace qel_morvak::test {

bool write_all(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A zero count also fails, so a write that makes no progress cannot loop for ever.
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

bool read_until(int fd, std::string& text, const std::function<bool(const std::string&)>& done)
{
    // The deadline is fixed once, so each poll gets only what is left of WAIT_BOUND rather than a
    // fresh one.
    const auto deadline = std::chrono::steady_clock::now() + WAIT_BOUND;
    char buffer[4096];
    while (!done(text)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return false;
        }
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // A zero read is end of file and counts as success; whether done was reached is then
            // seen in text.
            return count == 0;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

bool read_to_end(int fd, std::string& text)
{
    return read_until(fd, text, [](const std::string&) { return false; });
}

PipeSignalBlocked::PipeSignalBlocked()
{
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_);
}

PipeSignalBlocked::~PipeSignalBlocked()
{
    // Takes a SIGPIPE that a failed write left pending.
    const timespec no_wait{};
    // The drain comes before the unblock, since unblocking with SIGPIPE still pending could
    // deliver it and end the process.
    while (sigtimedwait(&pipe_signal_, nullptr, &no_wait) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace qel_morvak::test
