#pragma once

#include "archive/pipeline/entrypipeline.h"
#include "archive/pipeline/memorybudget.h"
#include "archive/pipeline/piecerouter.h"
#include "archive/pipeline/queuedentry.h"
#include "archive/pipeline/workerpool.h"
#include "archive/pipeline/writerthread.h"

#include <QHash>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Entries whose pieces are decoded by worker threads while the archive is read on. The router
// hands the pieces out, the writing thread writes them in archive order and settles each entry,
// and the queue reports the settled entries on the reading thread in that same order, exactly as
// one thread would. The work in flight is capped, so memory stays bounded.
class EntryQueue : public EntryPipeline
{
public:
    EntryQueue(int workers, Settled settled, PieceFailures failures = PieceFailures::FailTheEntry);
    ~EntryQueue() override;

    void makeWayFor(const QByteArray &key) override;
    // Nothing of the entry is written, so once everything before it is done it is reported at
    // once, between the progress redraws around it as on one thread.
    void createFailed(const SkippedEntry &skipped) override;
    ContentFeed &start(std::unique_ptr<EntryOutput> output, const DecodePlan &plan,
                       qint64 contentSize) override;
    void contentDone() override;
    void abandon() override;
    // Waits for everything and reports it.
    void finishAll() override;

private:
    // Reports the entries at the front that are finished, without waiting.
    void finishReady();
    void reportFinished(std::unique_lock<std::mutex> &lock);
    // Reports what is finished while it waits, so that waiting never holds messages back.
    void waitUntil(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done);
    void waitForRoom(qint64 cost);

    Settled settled;
    const PieceFailures pieceFailures;
    QHash<QByteArray, int> outputs; // reading thread only: the same-file keys of entries in flight
    const std::size_t maxOpen;      // entries in flight whose output file is open
    PipelineLock sync;
    MemoryBudget budget; // guarded by the lock
    WorkerPool pool;
    std::deque<std::unique_ptr<QueuedEntry>> entries; // guarded by the lock
    WriterThread writer;                              // stops before the entries it writes go
    PieceRouter router;
};
