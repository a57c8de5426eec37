#include "batch_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace qel_morvak_e2e {

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<char*> argv_of(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Spawns the words with standard input, output and error opened or given:
// a path opens the file, a descriptor of 0 or more is duplicated.
struct Stream {
    std::string path;
    int descriptor = -1;
};

pid_t spawn(std::vector<std::string> words, const Stream& in, const Stream& out, const Stream& err,
            bool keep_ignored_signals)
{
    std::vector<char*> argv = argv_of(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const Stream* streams[] = {&in, &out, &err};
    for (int fd = 0; fd < 3; ++fd) {
        const Stream& stream = *streams[fd];
        if (stream.descriptor >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stream.descriptor, fd);
        } else {
            posix_spawn_file_actions_addopen(&actions, fd, stream.path.c_str(),
                                             fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (!keep_ignored_signals) {
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return -1;
    }
    return pid;
}

std::vector<std::string> words_of(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = launcher;
    const std::vector<std::string> command = batch_command();
    words.insert(words.end(), command.begin(), command.end());
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

ProgramRun run_from_file(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                         const std::string& input_path, const std::string& stdout_path)
{
    const ScratchDir capture;
    const std::string out_path = stdout_path.empty() ? capture.path() + "/stdout" : stdout_path;
    const std::string err_path = capture.path() + "/stderr";
    const pid_t pid = spawn(words_of(launcher, arguments), {input_path}, {out_path}, {err_path}, false);
    if (pid < 0) {
        return {"", "", -1};
    }
    ProgramRun run;
    run.status = wait_for_exit(pid);
    run.out = stdout_path.empty() ? read_file(out_path) : std::string();
    run.err = read_file(err_path);
    return run;
}

}  // namespace

std::vector<std::string> batch_command()
{
    const std::vector<std::string> command =
        command_beside_program(windows_program() ? "qel_morvak_batch.exe" : "qel_morvak_batch");
    if (command.empty()) {
        ADD_FAILURE() << "qel_morvak_batch is not beside the program under test";
        return {"false"};
    }
    return command;
}

int wait_for_exit(pid_t pid, int* signal)
{
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (signal != nullptr) {
        *signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

ProgramRun run_batch(const std::vector<std::string>& arguments, const std::string& input, const std::string& stdout_path)
{
    const ScratchDir dir;
    return run_from_file({}, arguments, dir.write("input", input), stdout_path);
}

ProgramRun run_batch_under(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                           const std::string& input_path)
{
    return run_from_file(launcher, arguments, input_path, "");
}

pid_t start_batch(const std::vector<std::string>& arguments, int in, int out, const std::string& err_path,
                  bool keep_ignored_signals)
{
    return spawn(words_of({}, arguments), {"", in}, {"", out}, {err_path}, keep_ignored_signals);
}

MeasuredRun run_batch_measured(const std::vector<std::string>& arguments,
                               const std::function<void(int writer)>& write_input)
{
    const ScratchDir capture;
    const std::string report_path = capture.path() + "/peak_rss";
    // This runner's own mode that starts a command and reports its peak
    // (see program.cpp), so that the batch program is not charged with the
    // memory of this process.
    const std::vector<std::string> launcher{std::filesystem::read_symlink("/proc/self/exe").string(),
                                            "--report-peak-rss", report_path};
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t pid = spawn(words_of(launcher, arguments), {"", in[0]}, {capture.path() + "/stdout"},
                            {capture.path() + "/stderr"}, false);
    close(in[0]);
    if (pid > 0) {
        // SIGPIPE for this write only: a program that stopped reading gives EPIPE.
        sigset_t pipe_signal;
        sigset_t previous;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
        write_input(in[1]);
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    close(in[1]);
    MeasuredRun measured{};
    if (pid < 0) {
        measured.run.status = -1;
        return measured;
    }
    measured.run.status = wait_for_exit(pid);
    measured.run.out = read_file(capture.path() + "/stdout");
    measured.run.err = read_file(capture.path() + "/stderr");
    measured.peak_rss_kib = -1;
    std::istringstream(read_file(report_path)) >> measured.peak_rss_kib;
    return measured;
}

}  // namespace qel_morvak_e2e
