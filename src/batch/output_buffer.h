#pragma once

#include <cstddef>
#include <string_view>

#include "batch/row_format.h"

namespace qel_morvak {

// Output held for one descriptor and written in large blocks. After a write
// has failed nothing more is written, and error keeps why.
struct OutputBuffer {
    static constexpr std::size_t CAPACITY = std::size_t{64} << 10;

    int descriptor = -1;
    int error = 0;  // the errno of the write that failed, 0 while none has
    std::size_t used = 0;
    char bytes[CAPACITY];
};

void open_output_buffer(OutputBuffer& buffer, int descriptor);

// Writes out what is held; false once any write has failed.
bool flush_output_buffer(OutputBuffer& buffer);

void append_output(OutputBuffer& buffer, std::string_view text);

// Room for one row (ROW_CAPACITY bytes), written out first if need be; the
// row written there is kept by commit_row with its end.
inline char* row_space(OutputBuffer& buffer)
{
    if (OutputBuffer::CAPACITY - buffer.used < ROW_CAPACITY) {
        flush_output_buffer(buffer);
    }
    return buffer.bytes + buffer.used;
}

inline void commit_row(OutputBuffer& buffer, const char* row_end)
{
    buffer.used = static_cast<std::size_t>(row_end - buffer.bytes);
}

}  // namespace qel_morvak
