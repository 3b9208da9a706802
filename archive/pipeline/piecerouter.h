#pragma once

#include "archive/pipeline/contentoutcome.h"
#include "archive/pipeline/entrypipeline.h"
#include "archive/pipeline/memorybudget.h"
#include "archive/pipeline/outputestimate.h"
#include "archive/pipeline/piecedecoder.h"
#include "archive/pipeline/queuedentry.h"
#include "archive/pipeline/queuedsink.h"
#include "archive/pipeline/workerpool.h"
#include "archive/pipeline/writerthread.h"
#include "decode/framingwalker.h"

#include <functional>
#include <optional>

// The reading side of the many-thread pipeline: takes the stored content of the newest entry,
// gathers its chunks into batches of a useful size for the workers, decodes larger pieces and work
// too small to be worth a hand-over on the spot, and posts everything to the writing thread in
// archive order. It never fails the walk itself: failures are the entry's, settled in order by the
// writing thread. The pieces decoded here are tallied here with the framing, those of the jobs by
// the writing thread.
struct BatchJobs;

class PieceRouter : public ContentFeed, private PieceHandler
{
public:
    // waitForRoom(cost) returns once the budget has room for cost; it is called without the lock.
    PieceRouter(PipelineLock &lock, MemoryBudget &budget, WorkerPool &pool, WriterThread &writer,
                std::function<void(qint64)> waitForRoom);
    ~PieceRouter() override;

    // The entry whose content is fed from now on.
    void start(QueuedEntry &entry, qint64 contentSize);
    bool feed(const char *data, qint64 size) override;
    void finish() override;
    // The content is done: what was decoded here goes out, then the entry's end.
    void contentDone();
    // The content could not be read: the entry ends with what went out so far.
    void abandon();

private:
    StreamDecoder::Status begin(qint64 length) override;
    StreamDecoder::Status data(const char *bytes, qint64 size) override;
    StreamDecoder::Status end() override;
    QString error() const override { return QString(); }

    bool entryFailed();
    // Whether the entry's content is all in the batch, nothing of it sent yet, and its output may
    // be written out of order: then one job decodes, writes and finishes it on a worker.
    bool wholeEntryInBatch();
    BatchJobs batchJobs();
    // Hands the batch to a worker, or, at the content's end, decodes it here when it is too small
    // to be worth a hand-over.
    void submitBatch(bool contentEnd);
    // The batch taken for a job, with the output expected and what the job costs the budget;
    // returns once the budget has room for it.
    struct BatchCharge
    {
        std::shared_ptr<const PieceBatch> stored;
        qint64 expected = 0;
        qint64 cost = 0;
    };
    BatchCharge takeBatchForJob();
    // Charges cost to the budget and hands job to a worker as the entry's next job.
    void submitJob(std::function<PieceResult()> job, std::shared_ptr<const PieceBatch> stored,
                   qint64 cost);
    // Decodes the batch here, piece by piece, into the queued output.
    void decodeBatchHere();
    // Takes in what became of a piece decoded here.
    void pieceDone(StreamDecoder::Status status, const DamagedPiece &place);
    void inlineFailure(const QString &error);
    void framingFailed(const QString &error);
    void postBytes(const QByteArray &bytes);

    PipelineLock &sync;
    MemoryBudget &budget;
    WorkerPool &pool;
    WriterThread &writer;
    std::function<void(qint64)> waitForRoom;

    // The entry being read, and the piece the walker is handing over now.
    QueuedEntry *entry = nullptr;
    std::optional<FramingWalker> walker;
    PieceBatch batch;
    qint64 batchLimit = 0; // the stored bytes at which the batch goes to a worker
    bool buffering = false;
    // A piece too large for a batch, or a segment, is decoded here as it streams past.
    std::optional<PieceDecoder> piece;
    bool streaming = false;
    qint64 streamedOfPiece = 0; // bytes of the piece streaming now
    bool inlineFailed = false;
    bool sentAny = false; // something of the entry went to the writing thread
    // What the entry's chunks are expected to give, taught by its jobs; and the stored bytes from
    // which its chunks are worth a hand-over.
    std::shared_ptr<OutputEstimate> estimate;
    qint64 handOverFrom = 1;
    // The entry's output only counts its bytes: its jobs hold none (BatchJobs::countOnly).
    bool countOnly = false;
    QueuedSink output;
    // Where the piece being handed over lies in the content, after those begun before it.
    DamagedPiece current;
    int begun = 0;
    qint64 started = 0;
    // What became of the pieces seen and decoded here; the held-back output of a piece decoded
    // here, kept from one piece to the next.
    ContentOutcome readPieces;
    QByteArray heldBytes;
};
