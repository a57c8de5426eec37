#pragma once

#include <cstddef>
#include <span>

namespace qel_morvak {

// A descriptor read as the bytes of an input, and whether its end is known.
// It lives as long as the reading; closing the descriptor is its owner's.
struct DescriptorInput {
    int descriptor = -1;
    bool ended = false;
    // Off for input that is bytes on every platform (the batch program's).
    bool ctrl_z_ends = true;
};

// A refill step (see text/byte_source.h) over a DescriptorInput given as
// its context: one read of the descriptor a call, so a refill takes what the
// read gives: a whole buffer from a regular file, whatever has arrived from a
// pipe. A caller that writes the script into a pipe and keeps its end open
// gets the answer as soon as the bytes it needs are there, not when a buffer
// could be filled. A read interrupted by a signal is tried again.
//
// On Windows a Ctrl-Z byte ends the input, as it does in text mode (which
// open_script does not use; it says why), unless ctrl_z_ends is off.
std::ptrdiff_t read_descriptor(void* input, std::span<unsigned char> buffer);

}  // namespace qel_morvak
