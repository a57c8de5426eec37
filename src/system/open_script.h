#pragma once

namespace qel_morvak {

// Owns the descriptor of an open script and closes it when it goes. The
// reader reads the descriptor itself, so no stream buffers a byte ahead of it.
struct ScriptFile {
    int descriptor = -1;

    ScriptFile() = default;
    explicit ScriptFile(int open_descriptor) : descriptor(open_descriptor) {}
    ScriptFile(ScriptFile&& other) noexcept : descriptor(other.descriptor) { other.descriptor = -1; }
    ScriptFile& operator=(ScriptFile&&) = delete;
    ~ScriptFile();
};

// Opens the script for reading (on Windows in binary mode: read_descriptor
// keeps the one text-mode rule that matters, Ctrl-Z ending the input). Holds
// no descriptor when it cannot be read at all: missing, forbidden, an empty
// path, a directory (which POSIX opens and only refuses at the first read),
// or, outside Windows, the program's own standard output or error other
// than a regular file (whose reading would wait for the program itself).
ScriptFile open_script(const char* path);

}  // namespace qel_morvak
