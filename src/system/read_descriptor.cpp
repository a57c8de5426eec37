#include "script/byte_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qel_morvak {

#ifdef _WIN32
namespace {

constexpr int CTRL_Z = 0x1A;

}  // namespace
#endif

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
    // POSIX read; Windows' C library has it too, as _read.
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
#ifdef _WIN32
    // Windows opens the script in binary mode (see open_script), so text
    // mode's end of the input is kept here: Ctrl-Z ends it.
    if (const void* ctrl_z = std::memchr(source.buffer, CTRL_Z, static_cast<std::size_t>(count))) {
        count = static_cast<const unsigned char*>(ctrl_z) - source.buffer;
        source.descriptor = -1;
        if (count == 0) {
            return ByteSource::END;
        }
    }
#endif
    source.next = source.buffer;
    source.end = source.buffer + count;
    return *source.next;
}

}  // namespace qel_morvak
