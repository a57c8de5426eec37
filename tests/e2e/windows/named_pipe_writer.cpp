// The writer of a Windows named pipe, for the end-to-end tests of the Windows
// program; a Windows program itself, since only one can make such a pipe.
//
// Usage: qel_morvak_named_pipe_writer \\.\pipe\NAME HEX
// Makes the pipe, prints "ready" once a reader may open it, writes the bytes
// given in hexadecimal as soon as the reader has opened it, and keeps its end
// open until its own standard input ends.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool from_hex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]);
        const int low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string bytes;
    if (argc != 3 || !from_hex(argv[2], bytes)) {
        std::fputs("usage: qel_morvak_named_pipe_writer \\\\.\\pipe\\NAME HEX\n", stderr);
        return 2;
    }
    const HANDLE pipe =
        CreateNamedPipeA(argv[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot make %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        std::fprintf(stderr, "no reader came: error %lu\n", GetLastError());
        return 1;
    }
    DWORD written = 0;
    if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        std::fprintf(stderr, "cannot write: error %lu\n", GetLastError());
        return 1;
    }
    // Keeps the pipe open, as a writer waiting for the report would.
    while (std::getchar() != EOF) {
    }
    CloseHandle(pipe);
    return 0;
}
