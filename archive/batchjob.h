#pragma once

#include "archive/memorybudget.h"
#include "archive/piecejob.h"
#include "archive/queuedentry.h"
#include "archive/workerpool.h"

#include <future>
#include <memory>

// What the jobs of one pipeline share: its lock, the budget it guards, and the workers; and what
// they do with a piece that fails.
struct BatchJobs
{
    PipelineLock &sync;
    MemoryBudget &budget;
    WorkerPool &pool;
    PieceFailures failures;
};

// Decodes a batch from firstPiece on, on a worker, within the output cap. Output beyond charged
// (what the job was charged for it) is taken from the budget here, as extraCost. When the output
// outgrows the cap, the pieces after go back to the workers at once, ahead of everything queued, as
// the result's `rest`: the writing thread finds them decoded instead of decoding them itself. A
// piece that outgrew the cap alone is left to the writing thread to decode as it streams
// (`streamNext`), and the cap doubles for the pieces after it.
PieceResult decodeBatchJob(const BatchJobs &jobs, const DecodePlan &plan,
                           const std::shared_ptr<const PieceBatch> &batch, int firstPiece,
                           qint64 outputCap, qint64 charged);

// Decodes the batch that is an entry's whole content and finishes the entry's output, on a worker:
// for an output that may be written out of archive order, so that a run of small entries is
// written and closed on every core instead of one after another on the writing thread. Output
// beyond the cap goes straight into the file. The result holds what became of the entry; the job's
// charge (cost) goes back to the budget here.
PieceResult finishEntryOnWorker(const BatchJobs &jobs, const DecodePlan &plan,
                                const PieceBatch &batch, qint64 outputCap, qint64 cost,
                                EntryOutput &output);

// finishEntryOnWorker for an entry that drops its failed pieces: they are tallied, and what
// outgrew the cap is held back piece by piece as anywhere else (HeldBackPiece). pieces is the
// tally of what the reading thread saw of the content; the result settles it whole.
PieceResult finishEntryOnWorkerDroppingFailures(const BatchJobs &jobs, const DecodePlan &plan,
                                                const PieceBatch &batch, qint64 outputCap,
                                                qint64 cost, EntryOutput &output, PieceTally pieces,
                                                qint64 contentSize);
