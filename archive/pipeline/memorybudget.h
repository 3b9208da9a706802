#pragma once

#include <QtGlobal>

// What the work waiting for the writing thread may hold at once: the stored bytes of the pieces
// handed to workers with the output each is expected to produce, output a worker's job holds
// beyond that, and output queued from the reading thread. It has no lock of its own: the
// pipeline's lock guards it, so that the reading thread waits for room and for finished entries on
// one condition.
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
    // Takes size more for a job whose output outgrew its charge, when that fits: the reading
    // thread leaves a reserve for it, so that a job that grows is seldom refused.
    // @return false, taking nothing, when it does not fit.
    bool tryGrow(qint64 size);

private:
    int maxJobs;
    qint64 bytes = 0;
    int jobs = 0;
};
