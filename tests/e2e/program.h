#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qel_morvak::test {

struct ProgramRun {
    std::string out;
    std::string err;
    int status;  // the exit status, or -1 when the program did not exit normally
};

// Runs the program under test with these arguments and an empty standard
// input. Standard output goes to stdout_path when one is given (its bytes
// are then not captured).
ProgramRun run_program(const std::vector<std::string>& arguments, const std::string& stdout_path = "");

// As run_program, in the folder working_dir: a path given relative to it
// reaches the program as given.
ProgramRun run_program_in(const std::string& working_dir, const std::vector<std::string>& arguments);

// As run_program, with the launcher's words in front of the program's
// command: a tracer, say.
ProgramRun run_program_under(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments);

// Runs the command words (the first is looked up in PATH when it holds no
// slash) with standard input read from the file input_path, in working_dir
// when one is given. Its output is captured, or goes into the file
// stdout_path when one is given.
ProgramRun run_command(const std::vector<std::string>& words, const std::string& input_path,
                       const std::string& stdout_path = "", const std::string& working_dir = "");

// True when the program's command is the program alone, no emulator in front.
bool program_runs_natively();

// The command that runs the program of this file name built beside the
// program under test, by the same emulator; empty when there is no such file.
std::vector<std::string> command_beside_program(const std::string& file_name);

// Starts the program under test with these arguments, its standard input and
// output on the descriptors in and out, its standard error into err_path, and
// returns its process id (-1 when it could not start). It gets no other
// descriptor of this process that was opened close-on-exec.
pid_t start_program(const std::vector<std::string>& arguments, int in, int out, const std::string& err_path);

// A run and the peak resident memory of the process started for it (an
// emulator's included, when the command begins with one).
struct MeasuredRun {
    ProgramRun run;
    long peak_rss_kib;
};

// As run_program, through a small launcher process that reports the peak
// resident memory of the command it starts.
MeasuredRun run_program_measured(const std::vector<std::string>& arguments);

// That launcher's words, to put in front of a command: it writes the peak
// into the file at report_path, which reported_peak_rss_kib reads (-1 when
// there is none).
std::vector<std::string> peak_rss_launcher(const std::string& report_path);
long reported_peak_rss_kib(const std::string& report_path);

// How much a run on a huge input may raise the peak above that of a run on a
// small one. A program that kept a huge number or line would need many MiB
// more; the absolute peak depends on the C library, a sanitizer or an
// emulator, its growth does not.
constexpr long GROWTH_LIMIT_KIB = 4096;

// Expects the run to have printed exactly out (as platform_text gives it) on
// standard output, nothing on standard error, and to have exited with status.
void expect_output(const ProgramRun& run, const std::string& out, int status);

// The text as the program under test writes it: with CR LF line ends where
// its standard output is a Windows text stream.
std::string platform_text(const std::string& text);

// True when the program under test is a Windows program (the runner was
// given --crlf): its arguments are UTF-16 text rather than bytes, and its
// platform has no FIFOs, no /dev and other limits on paths.
bool windows_program();

// A fresh folder for the test's files, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes the bytes to a file in the folder and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

}  // namespace qel_morvak::test
