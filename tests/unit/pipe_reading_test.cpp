// The reader on a pipe whose writer keeps its end open: each refill takes
// what the pipe holds, so the script is read as soon as the bytes it needs
// are there. A reader that waited for a full buffer, or for the end of the
// input, would wait here for ever: every wait is bounded and fails instead.

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "pipe.h"
#include "script_pieces.h"
#include "test_support.h"

#include "script/read_script.h"
#include "system/read_descriptor.h"
#include "text/byte_source.h"

namespace qel_morvak::test {
namespace {

constexpr auto BOUND = std::chrono::seconds(30);

#ifndef _WIN32
// Waits, within the bound, until the reader has taken every byte written.
bool wait_until_read(const Pipe& pipe)
{
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    for (long unread = pipe.unread(); unread != 0; unread = pipe.unread()) {
        if (unread < 0 || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
#endif

// Waits, within the bound, for the reader's result; past it, ends the input
// so that the reader returns, and reports the failure.
template <typename Result>
bool finished_in_time(std::future<Result>& reading, Pipe& pipe)
{
    if (reading.wait_for(BOUND) == std::future_status::ready) {
        return true;
    }
    pipe.close_writer();
    reading.wait();
    return false;
}

TEST(PipeRefill, TakesWhatThePipeHolds)
{
    Pipe pipe;
    ASSERT_TRUE(pipe.created());
    ASSERT_TRUE(pipe.write("#QELMORVAK"));

    DescriptorInput input{pipe.reader()};
    const auto source = std::make_unique<ByteSource>();
    open_byte_source(*source, {read_descriptor, &input});
    std::future<int> reading = std::async(std::launch::async, [&] { return refill_byte_source(*source); });
    ASSERT_TRUE(finished_in_time(reading, pipe)) << "the refill waited for more than the pipe held";
    EXPECT_EQ(reading.get(), '#');
    const std::span<const unsigned char> bytes = buffered_bytes(*source);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "#QELMORVAK");
}

// A regular file still fills the whole buffer at each refill.
TEST(FileRefill, FillsTheBuffer)
{
    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string bytes(ByteSource::CAPACITY * 2 + 100, 'x');
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::rewind(file);

    DescriptorInput input{fileno(file)};
    const auto source = std::make_unique<ByteSource>();
    open_byte_source(*source, {read_descriptor, &input});
    std::vector<std::size_t> refills;
    while (refill_byte_source(*source) != ByteSource::END) {
        refills.push_back(buffered_bytes(*source).size());
        skip_bytes(*source, refills.back());
    }
    std::fclose(file);
    EXPECT_EQ(refills, (std::vector<std::size_t>{ByteSource::CAPACITY, ByteSource::CAPACITY, 100}));
}

const std::string NEEDED = needed_part(TEMPLATE_SCRIPT);

struct PipeCase {
    const char* name;
    // Written one after the other, each once the reader has taken the one before.
    std::vector<std::string> chunks;
    double X2;
};

class ReaderOnPipeKeptOpen : public testing::TestWithParam<PipeCase> {};

TEST_P(ReaderOnPipeKeptOpen, ReadsTheScriptWithoutItsEnd)
{
    const PipeCase& c = GetParam();
#ifdef _WIN32
    if (c.chunks.size() > 1) {
        GTEST_SKIP() << "Windows tells how much a pipe holds only by waiting behind the reader";
    }
#endif
    Pipe pipe;
    ASSERT_TRUE(pipe.created());

    InputPoint point{};
    DescriptorInput input{pipe.reader()};
    const auto source = std::make_unique<ByteSource>();
    open_byte_source(*source, {read_descriptor, &input});
    std::future<bool> reading = std::async(std::launch::async, [&] { return read_script(*source, point); });
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        ASSERT_TRUE(pipe.write(c.chunks[i]));
#ifndef _WIN32
        if (i + 1 < c.chunks.size()) {
            ASSERT_TRUE(wait_until_read(pipe)) << "chunk " << i << " was not read";
        }
#endif
    }
    ASSERT_TRUE(finished_in_time(reading, pipe)) << "the reader waited for bytes it does not need";
    EXPECT_TRUE(reading.get());
    EXPECT_EQ(point.X1, 0.5);
    EXPECT_EQ(point.X2, c.X2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderOnPipeKeptOpen,
    testing::Values(PipeCase{"WholeScript", {TEMPLATE_SCRIPT}, 0.5},
                    PipeCase{"SingleBytes", single_bytes(NEEDED), 0.5},
                    // "0." is a number too: the reader must wait for what
                    // follows it, since the number may go on.
                    PipeCase{"NumberCutAfterItsPoint", {NEEDED.substr(0, NEEDED.size() - 2), "5\n"}, 0.5}),
    testing::PrintToStringParamName());

}  // namespace
}  // namespace qel_morvak::test
