#pragma once

#include <cstddef>
#include <string_view>

namespace qel_morvak {

inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// Standard input, output and error as bytes on every platform: Windows
// would otherwise end lines with CR LF, take CR LF for LF and stop reading
// at Ctrl-Z.
void use_binary_standard_streams();

// Writes all the bytes to the descriptor, going on after an interruption
// and after a partial write. Returns 0, or the errno of the write that
// failed.
int write_to_descriptor(int descriptor, const char* bytes, std::size_t size);

// The system's text for an errno value.
std::string_view error_text(int error);

}  // namespace qel_morvak
