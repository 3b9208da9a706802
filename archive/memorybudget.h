#pragma once

#include <QtGlobal>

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

    // A job of this many stored bytes gave this much output.
    void decoded(qint64 stored, qint64 produced);
    // The stored bytes expected to give this much output, by the last job decoded.
    qint64 storedFor(qint64 output) const;
    // The output expected of this many stored bytes: twice what the last job decoded gave, within
    // the cap.
    qint64 expectedOutput(qint64 stored) const;

private:
    int maxJobs;
    qint64 bytes = 0;
    int jobs = 0;
    qint64 cap;
    double expansion = 4; // output bytes per stored byte
};
