#include "system/standard_streams.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qel_morvak {

void use_binary_standard_streams()
{
#ifdef _WIN32
    _setmode(STANDARD_INPUT, _O_BINARY);
    _setmode(STANDARD_OUTPUT, _O_BINARY);
    _setmode(STANDARD_ERROR, _O_BINARY);
#endif
}

int write_to_descriptor(int descriptor, const char* bytes, std::size_t size)
{
    while (size > 0) {
#ifdef _WIN32
        // _write takes an unsigned count; a piece of 1 GiB keeps it in range.
        const unsigned piece = size < (1u << 30) ? static_cast<unsigned>(size) : (1u << 30);
        const int count = _write(descriptor, bytes, piece);
#else
        const ssize_t count = write(descriptor, bytes, size);
#endif
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (count == 0) {
            // No progress and no error: a full device that says nothing.
            return ENOSPC;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return 0;
}

std::string_view error_text(int error)
{
    return std::strerror(error);
}

}  // namespace qel_morvak
