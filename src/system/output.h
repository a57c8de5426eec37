#pragma once

#include <string_view>

namespace qel_morvak {

// The one-shot program's standard output, where all it says goes (its
// errors too: it writes nothing to standard error). A text stream: each line
// feed becomes the platform's line end. The text is bytes, written unchanged
// to a file or a pipe; a Windows console is given it as the characters its
// UTF-8 (WTF-8) spells. The batch program writes its descriptors itself
// (batch/output_buffer.h).
void write_output(std::string_view text);

// Writes out what is buffered; false when any of the output was lost
// (a closed descriptor, a full disk).
bool finish_output();

}  // namespace qel_morvak
