#pragma once

namespace qel_morvak {

// The rows of every point line of input, written to output after the
// header; a message a line of no point, a failed read or a failed write to
// errors. Returns the exit status: 0 once every row is written, 1 when the
// input could not be read or the output not written.
int run_batch_streams(bool notch, int input, int output, int errors);

// The whole run on the arguments (none, or "-n"; entry 0 is not examined)
// and the standard streams; returns the exit status. "--help" alone prints
// the help on standard output instead, status 0. Any other arguments are
// refused with a usage line on standard error and status 1.
int run_batch(int argc, const char* const* argv);

}  // namespace qel_morvak
