#pragma once

#include <cstddef>
#include <span>

namespace qel_morvak {

// A refill step puts the next bytes of the input at the start of BUFFER (it
// may fill all of it) and gives how many: 0 at the end of the input, -1 when
// a read failed. Either ends the input for good: the source calls the step
// no more. CONTEXT is the pointer given with the step.
using RefillStep = std::ptrdiff_t (*)(void* context, std::span<unsigned char> buffer);

// A step and its context. system/read_descriptor.h has the step that reads
// a descriptor. A caller that must act before each refill (one that may wait
// for input) gives a step of its own, which acts and then reads: the batch
// program's flush_then_read (batch/run_batch.cpp) writes out the rows it
// holds before it reads a descriptor. The contexts must outlive the reading.
struct Refill {
    RefillStep step = nullptr;
    void* context = nullptr;
};

// Reads an input forward with one byte of look-ahead: a cursor over the bytes
// of a fixed buffer that a refill step fills, or over bytes already in memory.
// The step is called only when every buffered byte has been read.
//
// A read error ends the bytes as the end of the input does, but is kept in
// read_failed: a number cut short by a failing disk must not pass for the
// whole number, so the reader fails where it would otherwise have succeeded.
//
// Read it through peek_byte and skip_byte, or a run at a time through
// buffered_bytes and skip_bytes.
struct ByteSource {
    static constexpr std::size_t CAPACITY = 16384;
    static constexpr int END = -1;

    // Until opened, a source is empty. The buffer is only read after a
    // refill has filled it, so it is left uninitialised.
    bool read_failed = false;
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    Refill refill;
    unsigned char buffer[CAPACITY];
};

// A source whose bytes come from the refill step, one refill at a time.
void open_byte_source(ByteSource& source, Refill refill);
// A source over bytes in memory, which must outlive it.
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

// The bytes already buffered and not yet read (none before the first
// peek_byte and after the last): a run can be taken without a call a byte.
inline std::span<const unsigned char> buffered_bytes(const ByteSource& source)
{
    return {source.next, source.end};
}

// Reads COUNT bytes of buffered_bytes at once.
inline void skip_bytes(ByteSource& source, std::size_t count)
{
    source.next += count;
}

}  // namespace qel_morvak
