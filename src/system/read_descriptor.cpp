/*
 * Reads a script descriptor through a context pointer and retries reads interrupted by a signal.
 * After the end of the input or a read error, later calls return 0 without reading. On Windows, a
 * Ctrl-Z byte ends the input too when ctrl_z_ends is set.
 */
#include "system/read_descriptor.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>

#include <algorithm>
#include <climits>
#include <cstring>
#else
#include <unistd.h>
#endif

namespace qel_morvak {

namespace {

#ifdef _WIN32
constexpr unsigned char CTRL_Z = 0x1A;
#endif

std::ptrdiff_t read_once(int descriptor, std::span<unsigned char> buffer)
{
#ifdef _WIN32
    // _read takes an unsigned count and returns an int, so one request is capped at INT_MAX bytes.
    const auto size = static_cast<unsigned>(std::min<std::size_t>(buffer.size(), INT_MAX));
    return _read(descriptor, buffer.data(), size);
#else
    return read(descriptor, buffer.data(), buffer.size());
#endif
}

}  // namespace

std::ptrdiff_t read_descriptor(void* context, std::span<unsigned char> buffer)
{
    DescriptorInput& input = *static_cast<DescriptorInput*>(context);
    if (input.ended) {
        return 0;
    }
    std::ptrdiff_t count = read_once(input.descriptor, buffer);
    while (count < 0 && errno == EINTR) {
        count = read_once(input.descriptor, buffer);
    }
    if (count <= 0) {
        input.ended = true;
        // A read error is reported as -1 only once; every later call reports a plain end.
        return count < 0 ? -1 : 0;
    }
#ifdef _WIN32
    // Windows opens the script in binary mode (see open_script), so text
    // mode's end of the input is kept here: Ctrl-Z ends it.
    const void* const ctrl_z =
        input.ctrl_z_ends ? std::memchr(buffer.data(), CTRL_Z, static_cast<std::size_t>(count)) : nullptr;
    if (ctrl_z != nullptr) {
        count = static_cast<const unsigned char*>(ctrl_z) - buffer.data();
        input.ended = true;
    }
#endif
    return count;
}

}  // namespace qel_morvak
