// The batch program on pipes: a row as soon as its line is there, a closed
// or full output and a failing input ending the run with a message and a
// status that is not 0, and memory bounded whatever the input.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch_program.h"
#include "batch_texts.h"
#include "named_cases.h"
#include "pipe_io.h"
#include "process.h"
#include "program.h"
#include "read_faults.h"

namespace qel_morvak::test {
namespace {

const std::string WRITE_ERROR_PREFIX = "qel_morvak_batch: cannot write standard output: ";
const std::string READ_ERROR = "qel_morvak_batch: cannot read standard input\n";

// Reads from fd, within the bound, until text holds size bytes; false when
// the bound passes or the pipe ends first.
bool read_at_least(int fd, std::string& text, std::size_t size)
{
    return read_until(fd, text, [size](const std::string& read) { return read.size() >= size; }) &&
           text.size() >= size;
}

// A client that writes a line, waits for its row, then writes the next:
// each row must come while the input is still open.
TEST(BatchPipes, EachRowComesWhileTheInputStaysOpen)
{
    int in[2];
    int out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const ScratchDir dir;
    const pid_t pid = start_batch({}, in[0], out[1], dir.path() + "/stderr");
    close(in[0]);
    close(out[1]);
    ASSERT_GT(pid, 0);

    std::string text;
    // The header before any input; then the row of a line that came with
    // the start of the next one, "0.2", which waits for its rest, "5,0".
    const bool header = read_at_least(out[0], text, BATCH_HEADER.size());
    const bool first = header && write_all(in[1], "x1,x2\n0.5,0.5\n0.2") &&
                       read_at_least(out[0], text, BATCH_HEADER.size() + TEMPLATE_ROW.size());
    const bool second = first && write_all(in[1], "5,0\n") &&
                        read_at_least(out[0], text, BATCH_HEADER.size() + TEMPLATE_ROW.size() + QUARTER_ROW.size());
    close(in[1]);
    if (!second) {
        kill(pid, SIGKILL);
    }
    const int status = wait_for_exit(pid);
    close(out[0]);
    EXPECT_TRUE(header) << "no header before the input";
    EXPECT_TRUE(second) << "no row while the input stayed open; got:\n" << text;
    EXPECT_EQ(text, BATCH_HEADER + TEMPLATE_ROW + QUARTER_ROW);
    EXPECT_EQ(status, 0);
}

// A table of many rows into a full device: the status says so.
TEST(BatchOutput, FullDeviceFailsTheRun)
{
    if (windows_program() || access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full for this program";
    }
    std::string input;
    for (int i = 0; i < 20000; ++i) {
        input += "0.5,0.5\n";
    }
    for (const std::string& points : {std::string(), input}) {
        const ProgramRun run = run_batch({}, points, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.starts_with(WRITE_ERROR_PREFIX)) << run.err;
    }
}

// Help that cannot be written is a failure too, as for the rows.
TEST(BatchOutput, HelpIntoAFullDeviceFails)
{
    if (windows_program() || access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full for this program";
    }
    const ProgramRun run = run_batch({"--help"}, "", "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with(WRITE_ERROR_PREFIX)) << run.err;
}

// The reader of the output has gone. With SIGPIPE at its default the signal
// ends the program (a shell shows 141), as it does the other program; where
// the caller ignores SIGPIPE, the failed write ends it with a message and 1.
TEST(BatchOutput, ClosedPipeFailsTheRun)
{
    if (windows_program()) {
        GTEST_SKIP() << "Windows has no SIGPIPE";
    }
    for (const bool ignored : {false, true}) {
        int in[2];
        int out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        close(out[0]);
        const ScratchDir dir;
        struct sigaction previous {};
        struct sigaction ignore {};
        ignore.sa_handler = ignored ? SIG_IGN : SIG_DFL;
        sigaction(SIGPIPE, &ignore, &previous);
        const pid_t pid = start_batch({}, in[0], out[1], dir.path() + "/stderr", true);
        sigaction(SIGPIPE, &previous, nullptr);
        close(in[0]);
        close(out[1]);
        ASSERT_GT(pid, 0);
        close(in[1]);
        int signal = 0;
        const int status = wait_for_exit(pid, &signal);
        if (ignored) {
            std::FILE* err = std::fopen((dir.path() + "/stderr").c_str(), "rb");
            ASSERT_NE(err, nullptr);
            char text[256] = {};
            const std::size_t size = std::fread(text, 1, sizeof text - 1, err);
            std::fclose(err);
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(std::string(text, size).starts_with(WRITE_ERROR_PREFIX)) << text;
        } else {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(signal, SIGPIPE);
        }
    }
}

// The input: 16 KiB blocks (the program reads that much at a time), lines of
// points with the first block ending inside a line.
std::string straddling_points(std::size_t& whole_lines_in_first_block)
{
    std::string input;
    const std::string line = "0.5,0.5\n";
    while (input.size() + line.size() <= 16384 - 3) {
        input += line;
    }
    whole_lines_in_first_block = input.size() / line.size();
    input += std::string(16384 - input.size() - 3, ' ') + "0.2" + "5,0\n" + line;
    return input;
}

struct BatchReadFaultCase {
    const char* name;
    // The error strace gives to that read of the input, counted from 1.
    const char* error;
    int read;
};

class BatchReadFault : public testing::TestWithParam<BatchReadFaultCase> {};

// A read error is not the end of the input: the rows of the lines read whole
// are written, the line it cut gets none, and the status is 1.
TEST_P(BatchReadFault, EndsTheRunWithAMessage)
{
    if (const std::string why = read_faults_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const BatchReadFaultCase& c = GetParam();
    const ScratchDir dir;
    std::size_t whole = 0;
    const std::string input = straddling_points(whole);
    const std::string path = dir.write("points.csv", input);
    const ProgramRun run = run_batch_under(failing_read_launcher(path, c.error, c.read), {}, path);

    std::string rows = BATCH_HEADER;
    for (std::size_t i = 0; i < whole; ++i) {
        rows += TEMPLATE_ROW;
    }
    if (std::string(c.error) == "EINTR") {
        EXPECT_EQ(run.out, rows + QUARTER_ROW + TEMPLATE_ROW);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    } else {
        EXPECT_EQ(run.out, c.read == 1 ? BATCH_HEADER : rows);
        EXPECT_EQ(run.err, READ_ERROR);
        EXPECT_EQ(run.status, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BatchReadFault,
                         testing::Values(BatchReadFaultCase{"AtTheFirstRead", "EIO", 1},
                                         BatchReadFaultCase{"InsideALine", "EIO", 2},
                                         BatchReadFaultCase{"InterruptedInsideALine", "EINTR", 2}),
                         testing::PrintToStringParamName());

// Writes count copies of the byte into fd, a block at a time.
bool write_repeated(int fd, char byte, std::size_t count)
{
    const std::string block(std::size_t{1} << 16, byte);
    for (; count >= block.size(); count -= block.size()) {
        if (!write_all(fd, block)) {
            return false;
        }
    }
    return write_all(fd, block.substr(0, count));
}

constexpr std::size_t HUGE_LINE = std::size_t{64} << 20;

// Lines of 64 MiB through a pipe: digits of a number, bytes of no point,
// and no line end at all, each in the same memory as one short line.
TEST(BatchMemory, HugeLinesInBoundedMemory)
{
    const MeasuredRun baseline = run_batch_measured({}, [](int fd) { write_all(fd, "0.5,0.5\n"); });
    ASSERT_EQ(baseline.run.status, 0);
    ASSERT_GT(baseline.peak_rss_kib, 0);

    const MeasuredRun measured = run_batch_measured({}, [](int fd) {
        // A number of 64 MiB digits: 0.333... then a point.
        write_all(fd, "0.");
        write_repeated(fd, '3', HUGE_LINE);
        write_all(fd, ",0.5\n");
        // A line of no point, then a point of a huge exponent with no line end.
        write_repeated(fd, 'x', HUGE_LINE);
        write_all(fd, "\n0.25,0\n1e");
        write_repeated(fd, '9', HUGE_LINE);
        write_all(fd, ",1");
    });
    EXPECT_EQ(measured.run.out,
              BATCH_HEADER +
                  "0.3333333333333333,0.5,0,0.3333333333333333,4.1459935992273405,1,0,-2.03100960115899,7.892176581186006\n" +
                  EMPTY_ROW + QUARTER_ROW + "inf,1,1,,,,,,\n");
    EXPECT_EQ(measured.run.err, no_point_message(2));
    EXPECT_EQ(measured.run.status, 0);
    EXPECT_LT(measured.peak_rss_kib - baseline.peak_rss_kib, GROWTH_LIMIT_KIB)
        << "peak " << measured.peak_rss_kib << " KiB, one line " << baseline.peak_rss_kib << " KiB";
}

}  // namespace
}  // namespace qel_morvak::test
