/*
 * Holds output for one descriptor and writes it in blocks of up to CAPACITY bytes;
 * open_output_buffer must run first. append_output copies text in and flushes whenever the buffer
 * is full. After a failed write, error keeps its errno and later flushes drop their bytes
 * unwritten.
 */
#include "batch/output_buffer.h"

#include <algorithm>
#include <cstring>

#include "system/standard_streams.h"

namespace qel_morvak {

void open_output_buffer(OutputBuffer& buffer, int descriptor)
{
    buffer.descriptor = descriptor;
    buffer.error = 0;
    buffer.used = 0;
}

bool flush_output_buffer(OutputBuffer& buffer)
{
    if (buffer.error == 0 && buffer.used > 0) {
        buffer.error = write_to_descriptor(buffer.descriptor, buffer.bytes, buffer.used);
    }
    // What a failed write held is dropped: the run stops at the failure.
    buffer.used = 0;
    return buffer.error == 0;
}

void append_output(OutputBuffer& buffer, std::string_view text)
{
    while (!text.empty()) {
        // A flush always resets used, even after a failure, so this loop still makes progress.
        if (buffer.used == OutputBuffer::CAPACITY) {
            flush_output_buffer(buffer);
        }
        const std::size_t count = std::min(text.size(), OutputBuffer::CAPACITY - buffer.used);
        std::memcpy(buffer.bytes + buffer.used, text.data(), count);
        buffer.used += count;
        text.remove_prefix(count);
    }
}

}  // namespace qel_morvak
