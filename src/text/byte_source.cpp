/*
 * Opens and refills ByteSource cursors. A source over a refill step starts with next equal to end,
 * so the first peek_byte calls refill_byte_source; a source over memory has no step, so once its
 * bytes are read the refill gives END at once.
 */
#include "text/byte_source.h"

namespace qel_morvak {

void open_byte_source(ByteSource& source, Refill refill)
{
    source.read_failed = false;
    source.next = source.buffer;
    source.end = source.buffer;
    source.refill = refill;
}

void open_byte_source(ByteSource& source, const unsigned char* bytes, std::size_t size)
{
    source.read_failed = false;
    source.next = bytes;
    source.end = bytes + size;
    source.refill = {};
}

int refill_byte_source(ByteSource& source)
{
    if (source.refill.step == nullptr) {
        return ByteSource::END;
    }
    // At most CAPACITY bytes, written at the start of the buffer.
    const std::ptrdiff_t count = source.refill.step(source.refill.context, {source.buffer, ByteSource::CAPACITY});
    if (count <= 0) {
        // Once at the end or after an error, never refill again.
        source.read_failed = count < 0;
        source.refill = {};
        return ByteSource::END;
    }
    source.next = source.buffer;
    source.end = source.buffer + count;
    // The first new byte is returned but not read, as peek_byte expects.
    return *source.next;
}

}  // namespace qel_morvak
