#pragma once

// An anonymous pipe for the reader's tests, on both platforms.

#include <cstddef>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace qel_morvak::test {

// The two ends of an anonymous pipe; both closed when it goes.
class Pipe {
public:
    Pipe()
    {
#ifdef _WIN32
        created_ = _pipe(ends_, 65536, _O_BINARY) == 0;
#else
        created_ = pipe(ends_) == 0;
#endif
    }
    ~Pipe()
    {
        close_writer();
        close_end(ends_[0]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool created() const { return created_; }
    int reader() const { return ends_[0]; }
    int writer() const { return ends_[1]; }

    bool write(const std::string& bytes)
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
#ifdef _WIN32
            const int count = _write(ends_[1], bytes.data() + written, static_cast<unsigned>(bytes.size() - written));
#else
            const ssize_t count = ::write(ends_[1], bytes.data() + written, bytes.size() - written);
#endif
            if (count <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(count);
        }
        return true;
    }

#ifndef _WIN32
    // Bytes written and not yet read; -1 when that cannot be told. (Windows
    // could tell only by waiting behind the reader's read of the same pipe.)
    long unread() const
    {
        int available = 0;
        return ioctl(ends_[0], FIONREAD, &available) == 0 ? available : -1;
    }
#endif

    // Ends the input: a reader still waiting then sees its end.
    void close_writer() { close_end(ends_[1]); }

private:
    static void close_end(int& end)
    {
        if (end >= 0) {
#ifdef _WIN32
            _close(end);
#else
            close(end);
#endif
            end = -1;
        }
    }

    int ends_[2] = {-1, -1};
    bool created_ = false;
};

}  // namespace qel_morvak::test
