#pragma once

#include "archive/pipeline/memorybudget.h"
#include "archive/pipeline/outputestimate.h"
#include "archive/pipeline/piecejob.h"
#include "archive/pipeline/queuedentry.h"
#include "archive/pipeline/workerpool.h"

#include <future>
#include <memory>

// What the jobs of one pipeline share: its lock, the budget it guards, and the workers; what they
// do with a piece that fails; and the output estimate of the entry they decode, which they teach.
struct BatchJobs
{
    PipelineLock &sync;
    MemoryBudget &budget;
    WorkerPool &pool;
    PieceFailures failures;
    std::shared_ptr<OutputEstimate> estimate; // guarded by the lock
    // The entry's output only counts its bytes and a failed piece fails the entry: the jobs hold
    // no output (countPiecesInMemory) and are charged their stored bytes alone.
    bool countOnly = false;
};

// Decodes a batch from firstPiece on, on a worker. The job was charged `charged` for its output;
// more is taken from the budget as the output grows, and what the output holds beyond the charge
// stays taken, as extraCost. When the budget refuses more, or a job's output would pass
// MaxJobOutput, the pieces after go back to the workers at once, ahead of everything queued, as
// the result's `rest`: the writing thread finds them decoded instead of decoding them itself. A
// piece that outgrew what a job may hold alone is left to the writing thread to decode as it
// streams (`streamNext`).
PieceResult decodeBatchJob(const BatchJobs &jobs, const DecodePlan &plan,
                           const std::shared_ptr<const PieceBatch> &batch, int firstPiece,
                           qint64 charged);

// Decodes the batch that is an entry's whole content and finishes the entry's output, on a worker:
// for an output that may be written out of archive order, so that a run of small entries is
// written and closed on every core instead of one after another on the writing thread. The content
// is settled with what the reading thread saw of it (pieces, for a pipeline that drops failed
// pieces). The result holds what became of the entry; the job's charge (cost, of which charged is
// for its output) goes back to the budget here.
//
// Output that outgrows what the job may hold goes straight into the file, when a failed piece fails
// the entry. When failed pieces are dropped, the job is an ordinary one instead (decodeBatchJob),
// written and settled by the writing thread, which holds back what outgrew it one piece at a time:
// a worker holding it would hold up to a piece's held-back limit each, outside the budget.
PieceResult finishEntryOnWorker(const BatchJobs &jobs, const DecodePlan &plan,
                                const std::shared_ptr<const PieceBatch> &batch, qint64 charged,
                                qint64 cost, EntryOutput &output, const PieceTally &pieces,
                                qint64 contentSize);
