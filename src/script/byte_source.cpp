#include "script/byte_source.h"

#include <unistd.h>

#include <cerrno>

namespace qel_morvak {

void open_byte_source(ByteSource& source, int descriptor)
{
    source.descriptor = descriptor;
    source.read_failed = false;
    source.next = source.buffer;
    source.end = source.buffer;
}

void open_byte_source(ByteSource& source, const unsigned char* bytes, std::size_t size)
{
    source.descriptor = -1;
    source.read_failed = false;
    source.next = bytes;
    source.end = bytes + size;
}

int refill_byte_source(ByteSource& source)
{
    if (source.descriptor < 0) {
        return ByteSource::END;
    }
    // POSIX read. Windows' C library has it too, as _read: on a descriptor
    // opened in text mode it turns CR LF into LF and ends at Ctrl-Z, as
    // fread on the stream does.
    auto count = read(source.descriptor, source.buffer, ByteSource::CAPACITY);
    while (count < 0 && errno == EINTR) {
        count = read(source.descriptor, source.buffer, ByteSource::CAPACITY);
    }
    if (count <= 0) {
        // Once at the end or after an error, never read again.
        source.read_failed = count < 0;
        source.descriptor = -1;
        return ByteSource::END;
    }
    source.next = source.buffer;
    source.end = source.buffer + count;
    return *source.next;
}

}  // namespace qel_morvak
