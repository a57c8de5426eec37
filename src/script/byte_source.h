#pragma once

#include <cstddef>

namespace qel_morvak {

// Reads a script forward with one byte of look-ahead, either from an open
// file descriptor through a fixed buffer or from bytes already in memory.
//
// On Windows a Ctrl-Z byte ends the input, as it does in text mode.
//
// A read error ends the bytes as the end of the input does, but is kept in
// read_failed: a number cut short by a failing disk must not pass for the
// whole number, so the reader fails where it would otherwise have succeeded.
//
// A refill takes what one read of the descriptor gives: a whole buffer from
// a regular file, whatever has arrived from a pipe. So a caller that writes
// the script into a pipe and keeps its end open gets the answer as soon as
// the bytes it needs are there, not when a buffer could be filled.
struct ByteSource {
    static constexpr std::size_t CAPACITY = 16384;
    static constexpr int END = -1;

    // Until opened, a source is empty. The buffer is only read after a
    // refill has filled it, so it is left uninitialised.
    int descriptor = -1;
    bool read_failed = false;
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    unsigned char buffer[CAPACITY];
};

void open_byte_source(ByteSource& source, int descriptor);
void open_byte_source(ByteSource& source, const unsigned char* bytes, std::size_t size);

// Refills the buffer when it is empty; END once the input is exhausted or a
// read has failed (read_failed then tells the two apart).
int refill_byte_source(ByteSource& source);

inline int peek_byte(ByteSource& source)
{
    if (source.next != source.end) {
        return *source.next;
    }
    return refill_byte_source(source);
}

inline void skip_byte(ByteSource& source)
{
    ++source.next;
}

}  // namespace qel_morvak
