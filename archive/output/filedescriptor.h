#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

// Owns one open descriptor and closes it once, when let go of; -1 holds none. Moves, never copies,
// so that a descriptor has one owner at a time.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(FileDescriptor &&other) noexcept : fd(other.release()) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }
    // Lets go of the descriptor without closing it: the caller owns it from now on.
    int release() { return std::exchange(fd, -1); }
    // Closes the one held, if any, whatever closing reports, and holds descriptor instead.
    void reset(int descriptor = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = descriptor;
    }
    // Closes the one held now, for a caller to whom the result matters.
    // @return false with errno set when closing reported an error (a full disk may show only then,
    // on network file systems); true when none was held.
    bool close()
    {
        if (fd < 0)
            return true;
        // Linux releases the descriptor even when close fails, and after EINTR too: never twice.
        return ::close(std::exchange(fd, -1)) == 0 || errno == EINTR;
    }

private:
    int fd = -1;
};
