#pragma once

#include "archive/pipeline/memorybudget.h"
#include "archive/pipeline/queuedentry.h"

#include <deque>
#include <thread>

// The writing thread: takes the entries' steps in archive order, writes their decoded output, and
// settles each entry through its output once its content is done.
class WriterThread
{
public:
    // One step: write out the oldest job of an entry, or bytes decoded on the reading thread; take
    // a failure found there; or finish the entry.
    struct Step
    {
        enum Kind
        {
            Job,
            Bytes,
            Failure,
            Finish
        };
        QueuedEntry *entry;
        Kind kind;
        QByteArray bytes; // Bytes
        QString error;    // Failure
    };

    // The writer gives back to budget what each step held, under lock.
    WriterThread(PipelineLock &lock, MemoryBudget &budget);
    // Takes every step posted, then stops.
    ~WriterThread();

    void post(Step step);
    // Called with the lock held by a thread about to wait for the writer: wakes it for the steps
    // posted so far.
    void wakeIfWaiting();

private:
    void run();
    void writeBytes(QueuedEntry &entry, const QByteArray &bytes);
    // Writes the output of the entry's next job and of the jobs that follow on from it.
    void writeJob(QueuedEntry &entry);
    // Decodes one piece into the entry's output as it streams: one whose output is more than a job
    // may hold. @return false when it failed the entry.
    bool streamPiece(QueuedEntry &entry, const PieceBatch &batch, int piece);
    void fail(QueuedEntry &entry, const QString &error);
    // Settles the entry through its output; the reading thread reports it.
    void finalize(QueuedEntry &entry);

    PipelineLock &sync;
    MemoryBudget &budget;
    QByteArray heldBytes;   // the output of a piece streamed here, held back
    std::deque<Step> steps; // guarded by the lock
    bool stopping = false;  // guarded by the lock
    std::thread thread;     // last: started once everything above exists
};
