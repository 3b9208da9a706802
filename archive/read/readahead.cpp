#include "archive/read/readahead.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// Blocks of a quarter of what a pipe holds at most for an unprivileged process, two of them read
// ahead besides what the pipe holds: as fast as four blocks of a megabyte, and what is held (a
// megabyte at most, with the block being read and the one being taken) stays small beside the
// run's budget.
constexpr std::size_t BlockSize = 256 << 10;
constexpr std::size_t BlocksAhead = 2;
// How often a read waiting on the producer looks at the stop flag.
constexpr std::chrono::milliseconds StopCheck(20);
} // namespace

std::unique_ptr<ReadAhead> ReadAhead::start(int fd, const std::atomic<bool> *stop)
{
    // A descriptor open only for writing (a closed standard input stands in as one) fails its
    // first read at once when read directly, where polling it for bytes would wait for ever.
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_WRONLY)
        return nullptr;
    const int quit = ::eventfd(0, EFD_CLOEXEC);
    if (quit < 0)
        return nullptr;
    return std::unique_ptr<ReadAhead>(new ReadAhead(fd, stop, quit));
}

ReadAhead::ReadAhead(int fd, const std::atomic<bool> *stopFlag, int quit)
    : stream(fd), stop(stopFlag), quitSignal(quit)
{
    reader = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
    }
    changed.notify_all();
    // An eventfd's counter takes this write unless it is at its maximum, which one write never
    // reaches.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitSignal, &one, sizeof one);
    reader.join();
    ::close(quitSignal);
}

bool ReadAhead::waitForBytes() const
{
    pollfd fds[2] = {{stream, POLLIN, 0}, {quitSignal, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // An error of poll itself is left to the read, which reports it; so is a stream that
        // polls as failed or hung up.
        return ready < 0 || (fds[1].revents & POLLIN) == 0;
    }
}

void ReadAhead::run()
{
    for (;;) {
        Block block;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return quitting || filled.size() < BlocksAhead; });
            if (quitting)
                return;
            if (!spare.empty()) {
                block = std::move(spare.back());
                spare.pop_back();
            }
        }
        // Left uninitialised: the read writes what is kept of it.
        if (!block.bytes)
            block.bytes.reset(new char[BlockSize]);
        if (!waitForBytes())
            return;
        ssize_t got;
        do
            got = ::read(stream, block.bytes.get(), BlockSize);
        while (got < 0 && errno == EINTR);
        std::lock_guard<std::mutex> lock(mutex);
        if (got <= 0) {
            ended = true;
            failed = got < 0;
            changed.notify_all();
            return;
        }
        block.size = got;
        filled.push_back(std::move(block));
        changed.notify_all();
    }
}

qint64 ReadAhead::read(char *data, qint64 size)
{
    qint64 given = 0;
    while (given < size) {
        if (taking == current.size) {
            std::unique_lock<std::mutex> lock(mutex);
            if (current.bytes)
                spare.push_back(std::move(current));
            current = Block();
            taking = 0;
            while (filled.empty() && !ended) {
                if (stop && stop->load())
                    return given;
                changed.wait_for(lock, StopCheck);
            }
            if (filled.empty())
                return given == 0 && failed ? -1 : given;
            current = std::move(filled.front());
            filled.pop_front();
            changed.notify_all();
        }
        // The block taken is this thread's alone: copied out without the lock.
        const qint64 step = qMin(size - given, current.size - taking);
        std::memcpy(data + given, current.bytes.get() + taking, std::size_t(step));
        taking += step;
        given += step;
    }
    return given;
}
