/*
 * Starts the batch program for end-to-end tests through the shared process helpers. words_of puts
 * a launcher's words, then batch_command, then the arguments into one command, and each entry
 * point hands it to run_command or start_command with its own standard input: a file written into
 * a scratch directory, a given file, given descriptors, or a pipe the caller feeds.
 * run_batch_measured runs it under the launcher that reports peak memory and collects status,
 * output, errors and that peak.
 */
#include "batch_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pipe_io.h"
#include "process.h"

namespace qel_morvak::test {

namespace {

std::vector<std::string> words_of(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = launcher;
    const std::vector<std::string> command = batch_command();
    words.insert(words.end(), command.begin(), command.end());
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

}  // namespace

std::vector<std::string> batch_command()
{
    const std::vector<std::string> command =
        command_beside_program(windows_program() ? "qel_morvak_batch.exe" : "qel_morvak_batch");
    if (command.empty()) {
        ADD_FAILURE() << "qel_morvak_batch is not beside the program under test";
        // A command that runs and fails, so the test goes on to a failed run after the recorded
        // failure.
        return {"false"};
    }
    return command;
}

ProgramRun run_batch(const std::vector<std::string>& arguments, const std::string& input, const std::string& stdout_path)
{
    // The directory lives until run_command returns, so the input file exists for the whole run.
    const ScratchDir dir;
    return run_command(words_of({}, arguments), dir.write("input", input), stdout_path);
}

ProgramRun run_batch_under(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                           const std::string& input_path)
{
    return run_command(words_of(launcher, arguments), input_path);
}

pid_t start_batch(const std::vector<std::string>& arguments, int in, int out, const std::string& err_path,
                  bool keep_ignored_signals)
{
    return start_command(words_of({}, arguments), {"", in}, {"", out}, {err_path}, keep_ignored_signals);
}

MeasuredRun run_batch_measured(const std::vector<std::string>& arguments,
                               const std::function<void(int writer)>& write_input)
{
    const ScratchDir capture;
    const std::string report_path = capture.path() + "/peak_rss";
    int in[2];
    // Close-on-exec keeps the writing end out of the child; a child holding it would never see the
    // end of its input.
    if (pipe2(in, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    // Started by the launcher that reports its peak, so that the batch
    // program is not charged with the memory of this process.
    const pid_t pid = start_command(words_of(peak_rss_launcher(report_path), arguments), {"", in[0]},
                                    {capture.path() + "/stdout"}, {capture.path() + "/stderr"});
    // The child has its own copy of the reading end; this process only writes.
    close(in[0]);
    if (pid > 0) {
        const PipeSignalBlocked blocked;
        write_input(in[1]);
    }
    // Closing the writing end is what ends the child's input; it is closed whether or not the
    // start succeeded.
    close(in[1]);
    MeasuredRun measured{};
    if (pid < 0) {
        measured.run.status = -1;
        return measured;
    }
    // The capture files are read only after the exit, when all output is in them.
    measured.run.status = wait_for_exit(pid);
    measured.run.out = read_file(capture.path() + "/stdout");
    measured.run.err = read_file(capture.path() + "/stderr");
    measured.peak_rss_kib = reported_peak_rss_kib(report_path);
    return measured;
}

}  // namespace qel_morvak::test
