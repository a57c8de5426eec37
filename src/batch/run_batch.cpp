#include "batch/run_batch.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "batch/line_reader.h"
#include "batch/output_buffer.h"
#include "batch/row_format.h"
#include "system/read_descriptor.h"
#include "system/standard_streams.h"
#include "text/byte_source.h"

namespace qel_morvak {

namespace {

constexpr std::string_view USAGE_LINE = "usage: qel_morvak_batch [-n] < points > rows\n";
constexpr std::string_view HELP_TEXT =
    "usage: qel_morvak_batch [-n] < points > rows\n"
    "Evaluates the two-variable ZDT1 function and its gradient at each X1,X2 line\n"
    "of standard input; writes one comma-separated row a line on standard output.\n"
    "\n"
    "  -n      refuse the points of the notch (X1 - X2 > 0.95) as well\n"
    "  --help  print this help and exit\n"
    "\n"
    "See qel_morvak_batch(1).\n";
constexpr std::string_view PROGRAM_PREFIX = "qel_morvak_batch: ";
constexpr std::string_view READ_ERROR = "qel_morvak_batch: cannot read standard input\n";

// Everything a run holds, some hundred KiB, whatever the input.
struct BatchRun {
    DescriptorInput standard_input;
    ByteSource input;
    OutputBuffer rows;
    OutputBuffer messages;
    NumberText number;
};

void report_line_of_no_point(OutputBuffer& messages, std::uint64_t line)
{
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, line).ptr;
    append_output(messages, PROGRAM_PREFIX);
    append_output(messages, "line ");
    append_output(messages, {digits, static_cast<std::size_t>(end - digits)});
    append_output(messages, " holds no point (expected X1,X2)\n");
}

// The refill step of standard input: what is held is written out first,
// since the read may wait for a client that waits for these rows. Once the
// output has failed nothing more is read.
std::ptrdiff_t flush_then_read(void* context, std::span<unsigned char> buffer)
{
    BatchRun& run = *static_cast<BatchRun*>(context);
    flush_output_buffer(run.messages);
    if (!flush_output_buffer(run.rows)) {
        return 0;
    }
    return read_descriptor(&run.standard_input, buffer);
}

void report_write_error(OutputBuffer& messages, int error)
{
    append_output(messages, PROGRAM_PREFIX);
    append_output(messages, "cannot write standard output: ");
    append_output(messages, error_text(error));
    append_output(messages, "\n");
}

}  // namespace

int run_batch_streams(bool notch, int input, int output, int errors)
{
    const auto run = std::make_unique<BatchRun>();
    run->standard_input.descriptor = input;
    // Bytes on every platform: a Ctrl-Z is a byte of a line of no point.
    run->standard_input.ctrl_z_ends = false;
    open_byte_source(run->input, {flush_then_read, run.get()});
    open_output_buffer(run->rows, output);
    open_output_buffer(run->messages, errors);

    // The header goes out before anything is read: a client sees at once
    // that the program runs.
    append_output(run->rows, BATCH_OUTPUT_HEADER);
    flush_output_buffer(run->rows);

    InputPoint point{};
    for (std::uint64_t line = 1; run->rows.error == 0; ++line) {
        const LineKind kind = line == 1 ? read_first_line(run->input, point, run->number)
                                        : read_point_line(run->input, point, run->number);
        // A read that failed may have cut the line short: it gets no row.
        if (kind == LineKind::End || run->input.read_failed) {
            break;
        }
        if (kind == LineKind::Point) {
            commit_row(run->rows, write_point_row(row_space(run->rows), point, notch));
        } else if (kind == LineKind::NoPoint) {
            commit_row(run->rows, write_empty_row(row_space(run->rows)));
            report_line_of_no_point(run->messages, line);
        }
    }

    int status = 0;
    if (!flush_output_buffer(run->rows)) {
        report_write_error(run->messages, run->rows.error);
        status = 1;
    } else if (run->input.read_failed) {
        append_output(run->messages, READ_ERROR);
        status = 1;
    }
    flush_output_buffer(run->messages);
    return status;
}

int run_batch(int argc, const char* const* argv)
{
    // Help asked for is the output, not an error: standard output, status 0.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        const int error = write_to_descriptor(STANDARD_OUTPUT, HELP_TEXT.data(), HELP_TEXT.size());
        if (error == 0) {
            return 0;
        }
        const auto messages = std::make_unique<OutputBuffer>();
        open_output_buffer(*messages, STANDARD_ERROR);
        report_write_error(*messages, error);
        flush_output_buffer(*messages);
        return 1;
    }
    bool notch = false;
    if (argc == 2 && std::strcmp(argv[1], "-n") == 0) {
        notch = true;
    } else if (argc > 1) {
        write_to_descriptor(STANDARD_ERROR, USAGE_LINE.data(), USAGE_LINE.size());
        return 1;
    }
    return run_batch_streams(notch, STANDARD_INPUT, STANDARD_OUTPUT, STANDARD_ERROR);
}

}  // namespace qel_morvak
