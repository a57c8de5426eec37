// A caller that writes the script into a pipe or a FIFO and keeps its end
// open until it has read the report: the program answers as soon as the
// second number has ended. Every wait is bounded and fails the test rather
// than hang it.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "named_cases.h"
#include "pipe_io.h"
#include "process.h"
#include "program.h"
#include "script_pieces.h"
#include "texts.h"

namespace qel_morvak::test {
namespace {

const std::string NEEDED = needed_part(TEMPLATE_SCRIPT);

struct KeptOpenCase {
    const char* name;
    // Written one after the other, each once the program has read the one before.
    std::vector<std::string> chunks;
    std::string out;
    int status;
};

const std::vector<KeptOpenCase> CASES = {
    {"WholeScript", {TEMPLATE_SCRIPT}, TEMPLATE_REPORT, 0},
    {"SingleBytes", single_bytes(NEEDED), TEMPLATE_REPORT, 0},
    // "0." is a number too: the program must wait for what follows it, since
    // the number may go on. Had it stopped, X2 would be 0.
    {"NumberCutAfterItsPoint", {NEEDED.substr(0, NEEDED.size() - 2), "5\n"}, TEMPLATE_REPORT, 0},
    // An error is as prompt as a report.
    {"NotAScript", {"#QELMORVAK SETUP INPUT = X1 X3"}, FORMAT_MESSAGE, 1},
};

// Waits, within the bound, until the program has read every byte written
// into the pipe or FIFO that fd is an end of.
bool wait_until_read(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + WAIT_BOUND;
    int unread = 0;
    while (ioctl(fd, FIONREAD, &unread) == 0 && unread != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return unread == 0;
}

// Runs the program on path (its standard input being in), writes the chunks
// into writer and keeps writer open until the program has printed its answer
// and exited.
void expect_answer_while_open(const KeptOpenCase& c, const std::string& path, int in, int writer)
{
    const ScratchDir dir;
    const std::string err_path = dir.path() + "/stderr";
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = start_program({path}, in, out[1], err_path);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return;
    }

    bool written = true;
    {
        const PipeSignalBlocked blocked;
        for (std::size_t i = 0; i < c.chunks.size() && written; ++i) {
            written = write_all(writer, c.chunks[i]) && (i + 1 == c.chunks.size() || wait_until_read(writer));
        }
    }
    std::string text;
    const bool answered = written && read_to_end(out[0], text);
    if (!answered) {
        kill(pid, SIGKILL);
    }
    const int status = wait_for_exit(pid);
    close(out[0]);
    ASSERT_TRUE(written) << "the program did not read what it needs";
    ASSERT_TRUE(answered) << "no answer while the writer kept its end open";
    expect_output({text, read_file(err_path), status}, c.out, c.status);
}

// Wine opens a path in its server process, where /dev/stdin is not the
// program's standard input and opening a FIFO would block the server; the
// Windows reading of a pipe is covered by the unit tests.
#define SKIP_WITHOUT_POSIX_PIPES()                                                 \
    if (windows_program()) {                                                        \
        GTEST_SKIP() << "a Windows program is given no POSIX pipe or FIFO by path"; \
    }

class PipeKeptOpen : public testing::TestWithParam<KeptOpenCase> {};

TEST_P(PipeKeptOpen, AnswersAtOnce)
{
    SKIP_WITHOUT_POSIX_PIPES();
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    expect_answer_while_open(GetParam(), "/dev/stdin", in[0], in[1]);
    close(in[0]);
    close(in[1]);
}

INSTANTIATE_TEST_SUITE_P(Table, PipeKeptOpen, testing::ValuesIn(CASES),
                         testing::PrintToStringParamName());

class FifoKeptOpen : public testing::TestWithParam<KeptOpenCase> {};

// The test holds the FIFO open for reading and writing (Linux allows it,
// without waiting for a reader), so the program finds a writer at once.
TEST_P(FifoKeptOpen, AnswersAtOnce)
{
    SKIP_WITHOUT_POSIX_PIPES();
    const ScratchDir dir;
    const std::string path = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(no_input, 0);
    expect_answer_while_open(GetParam(), path, no_input, writer);
    close(no_input);
    close(writer);
}

INSTANTIATE_TEST_SUITE_P(Table, FifoKeptOpen, testing::ValuesIn(CASES),
                         testing::PrintToStringParamName());

struct OwnOutputCase {
    const char* name;
    const char* path;
};

class OwnOutput : public testing::TestWithParam<OwnOutputCase> {};

// The program's standard output and error are pipes that the test reads. A
// script path that names one of them reopens that pipe: read, it would give
// only what the program itself writes, so the program would wait for ever.
// It is refused as a file that cannot be read. (Standard input as the script
// is PipeKeptOpen's.)
TEST_P(OwnOutput, IsNotAScript)
{
    SKIP_WITHOUT_POSIX_PIPES();
    const OwnOutputCase& c = GetParam();
    int out[2];
    int err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(no_input, 0);
    // The child opens its standard error by this name before it runs the
    // program: the write end of the error pipe, reopened.
    const pid_t pid = start_program({c.path}, no_input, out[1], "/proc/self/fd/" + std::to_string(err[1]));
    close(no_input);
    close(out[1]);
    close(err[1]);
    std::string text;
    const bool answered = pid >= 0 && read_to_end(out[0], text);
    if (pid >= 0 && !answered) {
        kill(pid, SIGKILL);
    }
    const int status = pid >= 0 ? wait_for_exit(pid) : -1;
    std::string errors;
    EXPECT_TRUE(read_to_end(err[0], errors));
    close(out[0]);
    close(err[0]);
    ASSERT_GE(pid, 0);
    ASSERT_TRUE(answered) << "the program waited to read its own output";
    expect_output({text, errors, status}, not_found_message(c.path), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, OwnOutput,
                         testing::Values(OwnOutputCase{"DevStdout", "/dev/stdout"},
                                         OwnOutputCase{"ProcSelfFd1", "/proc/self/fd/1"},
                                         OwnOutputCase{"DevStderr", "/dev/stderr"},
                                         OwnOutputCase{"DevFd2", "/dev/fd/2"}),
                         testing::PrintToStringParamName());

// A Windows named pipe whose writer keeps its end open. Only a Windows
// program can make one, so a writer built beside the Windows program makes
// it (tests/e2e/windows/named_pipe_writer.cpp).
const std::string NAMED_PIPE_WRITER = "qel_morvak_named_pipe_writer.exe";

// The template with CR LF line ends, up to its last number, "SET X2 = 0.5".
const std::string CRLF_NEEDED = "#QELMORVAK\r\n\r\nSETUP\r\n  INPUT = X1 X2\r\n  OUTPUT = F1 F2\r\nBEGIN\r\n"
                                "  SET X1 = 0.5\r\n  SET X2 = 0.5";

struct NamedPipeCase {
    const char* name;
    std::string bytes;
};

std::string hex(const std::string& bytes)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        text += DIGITS[static_cast<unsigned char>(c) / 16];
        text += DIGITS[static_cast<unsigned char>(c) % 16];
    }
    return text;
}

// Reads fd, within the bound, until the text holds a line feed.
bool read_line(int fd, std::string& text)
{
    const auto has_line = [](const std::string& read) { return read.find('\n') != std::string::npos; };
    return read_until(fd, text, has_line) && has_line(text);
}

// The writer, started with its standard input and output on pipes of this
// process; ended by closing its input, or killed.
class NamedPipeWriter {
public:
    NamedPipeWriter(const std::vector<std::string>& command, const std::string& pipe_name, const std::string& bytes,
                    const std::string& err_path)
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<std::string> words = command;
        words.push_back(pipe_name);
        words.push_back(hex(bytes));
        pid_ = start_command(words, {"", in[0]}, {"", out[1]}, {err_path});
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~NamedPipeWriter()
    {
        close_pipe();
        if (pid_ > 0) {
            // It ends once its input has; a writer that does not is killed.
            const auto deadline = std::chrono::steady_clock::now() + WAIT_BOUND;
            int status = 0;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (output_ >= 0) {
            close(output_);
        }
    }
    NamedPipeWriter(const NamedPipeWriter&) = delete;
    NamedPipeWriter& operator=(const NamedPipeWriter&) = delete;

    // True once the pipe is there to be opened.
    bool ready()
    {
        std::string line;
        return pid_ > 0 && read_line(output_, line) && line.starts_with("ready");
    }
    // The writer closes its end of the named pipe.
    void close_pipe()
    {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

class NamedPipeKeptOpen : public testing::TestWithParam<NamedPipeCase> {};

// Windows' text-mode reading looks one byte ahead after a CR at the end of
// what it has: on a pipe ending in "0.25\r" it waited for the writer to close.
TEST_P(NamedPipeKeptOpen, AnswersAtOnce)
{
    if (!windows_program()) {
        GTEST_SKIP() << "named pipes are Windows' own";
    }
    const std::vector<std::string> writer_command = command_beside_program(NAMED_PIPE_WRITER);
    if (writer_command.empty()) {
        GTEST_SKIP() << NAMED_PIPE_WRITER << " is not beside the program: build it with the program";
    }
    const NamedPipeCase& c = GetParam();
    const ScratchDir dir;
    const std::string pipe_name = "\\\\.\\pipe\\qel_morvak_e2e_" + std::to_string(getpid()) + "_" + c.name;
    NamedPipeWriter writer(writer_command, pipe_name, c.bytes, dir.path() + "/writer_stderr");
    ASSERT_TRUE(writer.ready()) << "the writer did not make its pipe";

    int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(no_input, 0);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const std::string err_path = dir.path() + "/stderr";
    const pid_t pid = start_program({pipe_name}, no_input, out[1], err_path);
    close(out[1]);
    close(no_input);
    ASSERT_GT(pid, 0);
    std::string text;
    const bool answered = read_to_end(out[0], text);
    if (!answered) {
        kill(pid, SIGKILL);
    }
    const int status = wait_for_exit(pid);
    close(out[0]);
    writer.close_pipe();
    ASSERT_TRUE(answered) << "no answer while the writer kept its end open";
    expect_output({text, read_file(err_path), status}, TEMPLATE_REPORT, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, NamedPipeKeptOpen,
                         testing::Values(NamedPipeCase{"EndsInCr", CRLF_NEEDED + "\r"},
                                         NamedPipeCase{"EndsInCrLf", CRLF_NEEDED + "\r\n"},
                                         NamedPipeCase{"EndsInLf", CRLF_NEEDED + "\n"},
                                         NamedPipeCase{"EndsInCtrlZ", CRLF_NEEDED + "\x1A"}),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace qel_morvak::test
