#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Reads a stream on a thread of its own, a few blocks ahead of whoever takes its bytes, so that
// waiting on the producer and copying out of the pipe go on while the bytes before are decoded
// and written. Without it a restore from a pipe pays for both one after the other.
class ReadAhead
{
public:
    // Starts reading fd, which stays owned by the caller and must outlive this; nothing else may
    // read it meanwhile. @return nullptr when the thread could not be given a way to be stopped.
    static std::unique_ptr<ReadAhead> start(int fd, const std::atomic<bool> *stop);
    // Ends the reading thread at once, even while it waits on a stalled producer.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // Fills data with size bytes, short only when the stream ends, a read fails or, while it
    // waits on the producer, stop is set.
    // @return the bytes given, or -1 when the stream failed before any could be.
    qint64 read(char *data, qint64 size);

private:
    ReadAhead(int fd, const std::atomic<bool> *stop, int quit);
    void run();
    // Waits until the stream can be read or the reading thread is to end.
    // @return false when it is to end.
    bool waitForBytes() const;

    const int stream;
    const std::atomic<bool> *const stop;
    const int quitSignal; // an eventfd, written once when the reading thread is to end

    // Bytes of one read; the memory stays with the block from read to read.
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        qint64 size = 0;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Block> filled; // read, not yet taken
    std::vector<Block> spare; // taken, kept for the next reads
    Block current;            // being taken, from taking on: the taking thread's alone
    qint64 taking = 0;
    bool ended = false; // the stream ended or failed: nothing more comes
    bool failed = false;
    bool quitting = false;
    std::thread reader;
};
