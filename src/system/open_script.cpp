#include "system/open_script.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>

#include <string>

#include "system/long_path.h"
#else
#include <unistd.h>
#endif

namespace qel_morvak {

namespace {

int open_for_reading(const char* path)
{
#ifdef _WIN32
    // The path is the WTF-8 of a UTF-16 argument; the wide name is the one the
    // user gave, which the ANSI code page may have no characters for, in its
    // \\?\ form when its full path is too long for the short one.
    //
    // Binary mode: text mode's _read, finding a CR at the end of what it has,
    // reads one byte more to see whether an LF follows, and so waits on a
    // pipe whose writer sent "0.25\r" and keeps it open. The reader takes CR
    // as white space like LF, so CR LF needs no translation; text mode's
    // other rule, Ctrl-Z ending the input, is kept by read_descriptor.
    const std::wstring wide = windows_name_to_open(path);
    return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
#else
    return open(path, O_RDONLY);
#endif
}

void close_descriptor(int descriptor)
{
#ifdef _WIN32
    _close(descriptor);
#else
    close(descriptor);
#endif
}

#ifndef _WIN32
bool is_same_file(const struct stat& file, int descriptor)
{
    struct stat other {};
    return fstat(descriptor, &other) == 0 && other.st_dev == file.st_dev && other.st_ino == file.st_ino;
}

// The program's own standard output or error, reopened as the script (as
// /dev/stdout or /proc/self/fd/1 does with a pipe), holds only the bytes the
// program itself would write: the read waits for them for ever. Standard
// input stays a script, whatever else it is too (a terminal is often all
// three), and so does a regular file, whose bytes are there already.
bool is_own_output(const struct stat& script)
{
    return !S_ISREG(script.st_mode) && (is_same_file(script, 1) || is_same_file(script, 2)) &&
           !is_same_file(script, 0);
}
#endif

// A directory, which POSIX opens, or the program's own output: nothing to
// read as a script.
bool cannot_be_a_script(int descriptor)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return false;
    }
#ifdef _WIN32
    return S_ISDIR(status.st_mode);
#else
    return S_ISDIR(status.st_mode) || is_own_output(status);
#endif
}

}  // namespace

#ifndef _WIN32
// 32-bit Linux opens a file of 2 GiB or more only with 64-bit file offsets,
// which the build asks of the C library (cmake/large_files.cmake).
static_assert(sizeof(off_t) == 8, "built without 64-bit file offsets");
#endif

ScriptFile::~ScriptFile()
{
    if (descriptor >= 0) {
        close_descriptor(descriptor);
    }
}

ScriptFile open_script(const char* path)
{
    ScriptFile script(open_for_reading(path));
    if (script.descriptor >= 0 && cannot_be_a_script(script.descriptor)) {
        return ScriptFile();
    }
    return script;
}

}  // namespace qel_morvak
