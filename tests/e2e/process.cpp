/*
 * Starts commands through posix_spawnp with chosen standard streams, and reaps them. start_command
 * builds an argv, then maps each of descriptors 0 to 2 either to a descriptor of this process or
 * to a file opened by path. It also sets the child's signal mask and defaults, and returns the
 * pid, or -1 with a test failure. wait_for_exit retries waitpid past EINTR and turns the wait
 * status into an exit code.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

extern char** environ;

namespace qel_morvak::test {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

pid_t start_command(std::vector<std::string> words, const Stream& in, const Stream& out, const Stream& err,
                    bool keep_ignored_signals, const std::string& working_dir)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        // argv points into words, which is taken by value, so the pointers stay valid through
        // posix_spawnp.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const Stream* streams[] = {&in, &out, &err};
    // The index is also the target descriptor: streams[0] becomes standard input, 1 output, 2
    // error.
    for (int fd = 0; fd < 3; ++fd) {
        const Stream& stream = *streams[fd];
        if (stream.descriptor >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stream.descriptor, fd);
        } else {
            posix_spawn_file_actions_addopen(&actions, fd, stream.path.c_str(),
                                             fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
    }
    if (!working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    }
    // The caller may have blocked signals (SIGPIPE, to see EPIPE instead);
    // the command starts with none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The mask is set while signals is still empty, so every signal the caller blocked is
    // unblocked in the child.
    posix_spawnattr_setsigmask(&attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (!keep_ignored_signals) {
        // The same set, now holding SIGPIPE, names the signals reset to their default, so an
        // ignored SIGPIPE is not ignored in the child.
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return -1;
    }
    return pid;
}

int wait_for_exit(pid_t pid, int* signal)
{
    int wait_status = 0;
    pid_t waited = 0;
    while ((waited = waitpid(pid, &wait_status, 0)) < 0 && errno == EINTR) {
    }
    // For a child ended by SIGKILL this stores 9 and the call returns -1. A normal exit or a
    // failed wait stores 0.
    if (signal != nullptr) {
        *signal = waited > 0 && WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    }
    if (waited < 0) {
        ADD_FAILURE() << "cannot wait for process " << pid << ": " << std::strerror(errno);
        return -1;
    }
    // An exit with status 3 gives 3. Any other end gives -1.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace qel_morvak::test
