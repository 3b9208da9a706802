#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// What the work waiting for the writing thread may hold at once: the stored bytes of the pieces
// handed to workers with the output each may produce, and output queued from the reading thread.
// It has no lock of its own: the pipeline's lock guards it, so that the reading thread waits for
// room and for finished entries on one condition.
class MemoryBudget
{
public:
    explicit MemoryBudget(int maxJobs);

    // True when work of this cost fits now; work of any cost fits when nothing is in flight.
    bool hasRoomFor(qint64 cost) const;
    void takeJob(qint64 cost);
    void releaseJob(qint64 cost);
    void takeBytes(qint64 size);
    void releaseBytes(qint64 size);

    // The most output a worker may hold for one piece. It grows with the largest piece met, so
    // that many small jobs fit at once; a piece that outgrows it is decoded again, streaming.
    qint64 outputCap() const { return cap; }
    // A piece outgrew the cap with this much output.
    void outgrown(qint64 produced);

private:
    int maxJobs;
    qint64 bytes = 0;
    int jobs = 0;
    qint64 cap;
};

// A bzip2 decoder holds about 3.6 MB of state while it runs; this many run at once at most.
constexpr int Bzip2DecodersAtOnce = 8;

// A counting semaphore: how many decoders of one kind may run at once.
class DecoderSlots
{
public:
    explicit DecoderSlots(int count) : free(count) {}

    // Holds a slot for its lifetime, waiting for one; a null owner holds nothing.
    class Held
    {
    public:
        explicit Held(DecoderSlots *owner);
        ~Held();
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;

    private:
        DecoderSlots *limit;
    };

private:
    std::mutex mutex;
    std::condition_variable released;
    int free;
};
