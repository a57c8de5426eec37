#include "program.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "process.h"

namespace qel_morvak::test {

namespace {

std::vector<std::string> program_command;
bool expect_crlf = false;

// The launcher's words, then the program's command, then the arguments.
std::vector<std::string> command_words(const std::vector<std::string>& launcher,
                                       const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = launcher;
    words.insert(words.end(), program_command.begin(), program_command.end());
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// Runs launcher, then the program's command, then the arguments, in
// working_dir when one is given.
ProgramRun run_and_reap(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments,
                        const std::string& stdout_path, const std::string& working_dir = "")
{
    return run_command(command_words(launcher, arguments), "/dev/null", stdout_path, working_dir);
}

}  // namespace

ProgramRun run_command(const std::vector<std::string>& words, const std::string& input_path,
                       const std::string& stdout_path, const std::string& working_dir)
{
    const ScratchDir capture;
    const std::string out_path = stdout_path.empty() ? capture.path() + "/stdout" : stdout_path;
    const std::string err_path = capture.path() + "/stderr";
    const pid_t pid = start_command(words, {input_path}, {out_path}, {err_path}, false, working_dir);
    if (pid < 0) {
        return {"", "", -1};
    }
    ProgramRun run;
    run.status = wait_for_exit(pid);
    run.out = stdout_path.empty() ? read_file(out_path) : std::string();
    run.err = read_file(err_path);
    return run;
}

pid_t start_program(const std::vector<std::string>& arguments, int in, int out, const std::string& err_path)
{
    return start_command(command_words({}, arguments), {"", in}, {"", out}, {err_path});
}

ProgramRun run_program(const std::vector<std::string>& arguments, const std::string& stdout_path)
{
    return run_and_reap({}, arguments, stdout_path);
}

ProgramRun run_program_under(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments)
{
    return run_and_reap(launcher, arguments, "");
}

bool program_runs_natively()
{
    return program_command.size() == 1;
}

std::vector<std::string> command_beside_program(const std::string& file_name)
{
    if (program_command.empty()) {
        return {};
    }
    std::vector<std::string> command = program_command;
    const std::filesystem::path beside = std::filesystem::path(command.back()).parent_path() / file_name;
    if (!std::filesystem::is_regular_file(beside)) {
        return {};
    }
    command.back() = beside.string();
    return command;
}

ProgramRun run_program_in(const std::string& working_dir, const std::vector<std::string>& arguments)
{
    return run_and_reap({}, arguments, "", working_dir);
}

namespace {

// Starting the program under test straight from this process would charge
// it with this process's memory: a spawned child inherits the peak resident
// size of the image it replaces. So this same executable starts afresh, small,
// in this mode, forks the program from there and reports its peak.
const char* const REPORT_PEAK_RSS = "--report-peak-rss";

int report_peak_rss(const char* report_path, char** command)
{
    const pid_t pid = fork();
    if (pid < 0) {
        return 126;
    }
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    int wait_status = 0;
    struct rusage usage {};
    while (wait4(pid, &wait_status, 0, &usage) < 0) {
    }
    if (std::FILE* report = std::fopen(report_path, "w")) {
        std::fprintf(report, "%ld\n", usage.ru_maxrss);
        std::fclose(report);
    }
    if (WIFSIGNALED(wait_status)) {
        std::signal(WTERMSIG(wait_status), SIG_DFL);
        std::raise(WTERMSIG(wait_status));
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 126;
}

}  // namespace

std::vector<std::string> peak_rss_launcher(const std::string& report_path)
{
    return {std::filesystem::read_symlink("/proc/self/exe").string(), REPORT_PEAK_RSS, report_path};
}

long reported_peak_rss_kib(const std::string& report_path)
{
    long peak_rss_kib = -1;
    std::istringstream(read_file(report_path)) >> peak_rss_kib;
    return peak_rss_kib;
}

MeasuredRun run_program_measured(const std::vector<std::string>& arguments)
{
    const ScratchDir report;
    const std::string report_path = report.path() + "/peak_rss";
    ProgramRun run = run_and_reap(peak_rss_launcher(report_path), arguments, "");
    return {std::move(run), reported_peak_rss_kib(report_path)};
}

void expect_output(const ProgramRun& run, const std::string& out, int status)
{
    EXPECT_EQ(run.out, platform_text(out));
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.err, "");
}

bool windows_program()
{
    return expect_crlf;
}

std::string platform_text(const std::string& text)
{
    if (!expect_crlf) {
        return text;
    }
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qel_morvak_e2e.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& bytes) const
{
    const std::string path = path_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path;
}

}  // namespace qel_morvak::test

// Usage: qel_morvak_e2e_tests [gtest flags] [--crlf] -- COMMAND...
// COMMAND runs the program under test: its path, or an emulator and the path.
// Internally also: qel_morvak_e2e_tests --report-peak-rss FILE COMMAND...
int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], qel_morvak::test::REPORT_PEAK_RSS) == 0) {
        return qel_morvak::test::report_peak_rss(argv[2], argv + 3);
    }
    testing::InitGoogleTest(&argc, argv);
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--crlf") == 0) {
            qel_morvak::test::expect_crlf = true;
        } else {
            std::cerr << "unknown argument " << argv[i] << '\n';
            return 2;
        }
    }
    for (++i; i < argc; ++i) {
        // A path relative to this folder would not be found from another
        // one (see run_program_in); a bare name is looked up in PATH.
        std::string word = argv[i];
        if (word.find('/') != std::string::npos) {
            word = std::filesystem::absolute(word).string();
        }
        qel_morvak::test::program_command.push_back(word);
    }
    if (qel_morvak::test::expect_crlf) {
        // Wine turns the arguments, and the names of the files they name,
        // into UTF-16 by the character set of the locale; the tests write
        // theirs in UTF-8.
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    if (qel_morvak::test::program_command.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::cerr << "usage: " << argv[0] << " [gtest flags] [--crlf] -- PROGRAM [ARGS...]\n";
        return 2;
    }
    return RUN_ALL_TESTS();
}
