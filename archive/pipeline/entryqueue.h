#pragma once

// The pipeline's threads, written down once.
//
// A walk hands its entries to an EntryPipeline one after another on its own thread, the reading
// thread, and gets each entry back settled (kept, skipped, discarded) through `Settled`, on that
// same thread and in archive order. InlinePipeline does everything there. EntryQueue, below, owns
// every other thread a run has: a WorkerPool of `jobs` threads and one WriterThread, made when the
// queue is made and joined when it goes. One PipelineLock (queuedentry.h) guards everything the
// threads share: the entries in flight, the MemoryBudget, the writer's steps; workers take it only
// briefly, to grow their output or give their charge back.
//
// - Reading thread (PieceRouter): walks each content's framing; gathers chunks of up to 8 MiB into
//   batches of about 128 KiB stored (fewer when their output is expected past 512 KiB) and hands
//   each batch to the pool as a job; decodes larger chunks, encrypted segments and a small tail
//   itself, into 1 MiB blocks. It posts a step for every job, block, failure and entry end to the
//   writer, in archive order. It waits, on the lock's toReader, for room in the budget before a job
//   or a block, for fewer than 256 open outputs (fewer when the descriptor limit is low) and 4096
//   queued entries before an entry starts, and for everything before an entry that writes the same
//   path again or whose output cannot be made; while it waits it reports the entries finished at
//   the front.
// - Workers: run jobs in the order submitted (a job's continuation first, as the writer already
//   waits on it). A job decodes its batch into memory within an allowance: what it was charged,
//   grown from the budget up to 16 MiB; the pieces after an overflow go back to the pool as a new
//   job, and a piece too large alone is left to the writer. When an entry's whole content is one
//   job and the target takes files in any order (not standard output), the job writes and closes
//   the entry itself.
// - Writer (WriterThread): takes the steps in the order posted and waits on each job's future in
//   turn, so every file is written in archive order whatever order the jobs end in; it decodes an
//   over-large piece straight into the file, and settles each entry when its end comes. It waits
//   on toWriter, woken once 32 steps wait or the reading thread is about to wait itself, so a run
//   of small entries costs no wake-up per entry.
//
// Order: the router posts in archive order, the writer writes in that order, and an entry is
// reported only once everything before it is; a worker that finished an entry early only gives
// its settlement back to the writer, which hands it on at the entry's end.
//
// Memory: the budget counts the stored bytes of the jobs in flight and the output each is expected
// to give, the blocks queued from the reading thread, and output jobs hold beyond their charge: at
// most 16 MiB, with 4 MiB more for jobs whose output grows, and 8 jobs per worker; work of any
// size fits when nothing else is in flight, so one large piece never waits for ever. What a job
// holds is given back once the writer has written it (or by the worker that closed the entry).
// Outside it: one piece's held-back output (up to 16 MiB, PieceDecoder) on the reading and on the
// writing thread when failed pieces are dropped.
//
// Stop: nothing is cancelled. A walk that stops (asked to, the disk full, the archive broken)
// feeds no more; the content it was reading is abandoned (its output closed as it stands, not
// reported), and finishAll waits until everything already handed over is written and reported.
// When the queue goes, the writer takes the steps left and ends, then the pool runs what is still
// queued and joins: the work in flight is bounded by the budget, so a stop takes that long at
// most.
//
// The policy (PieceFailures) is given once, when the pipeline is made, and every stage follows it:
// each piece is decoded by a PieceDecoder under it, and an entry is settled by ContentOutcome.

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
