#include "archive/pipeline/piecerouter.h"

#include "archive/pipeline/batchjob.h"
#include "decode/codecprofile.h"

namespace {
// A piece larger than this is not held in memory whole: it is decoded on the reading thread as it
// streams past, its output queued to the writing thread in blocks.
constexpr qint64 MaxBufferedPiece = 8 << 20;
// Chunks are gathered into batches of about this many stored bytes, fewer when their output is
// expected to pass BatchOutput: a job costs a few microseconds to hand over and take back, so a
// job of tiny chunks alone would cost more than decoding them, while a chunk that gives a typical
// chunk's output is work enough for a job on its own.
constexpr qint64 BatchBytes = 128 << 10;
constexpr qint64 BatchOutput = 512 << 10;
} // namespace

// Output decoded on the reading thread, handed to the writing thread in blocks so that every file
// is written in archive order.
class PieceRouter::QueuedSink : public ByteSink
{
public:
    explicit QueuedSink(PieceRouter &owner) : router(owner) {}

    bool write(const char *data, qint64 size) override
    {
        if (pending.size() + size > BlockSize)
            flush();
        if (size >= BlockSize) {
            router.postBytes(QByteArray(data, int(size)));
            return true;
        }
        // Grown as it fills rather than reserved whole: most entries are far smaller than a block,
        // and each block is freed on the writing thread.
        pending.append(data, int(size));
        return true;
    }

    void flush()
    {
        if (pending.isEmpty())
            return;
        router.postBytes(pending);
        pending = QByteArray();
    }

    // Drops what is pending, unsent.
    void drop() { pending = QByteArray(); }

private:
    static constexpr int BlockSize = 1 << 20;
    PieceRouter &router;
    QByteArray pending;
};

PieceRouter::PieceRouter(PipelineLock &lock, MemoryBudget &memory, WorkerPool &workers,
                         WriterThread &writingThread, std::function<void(qint64)> waitUntilRoom)
    : sync(lock), budget(memory), pool(workers), writer(writingThread),
      waitForRoom(std::move(waitUntilRoom)), output(std::make_unique<QueuedSink>(*this))
{
}

PieceRouter::~PieceRouter() = default;

void PieceRouter::start(QueuedEntry &next, qint64 contentSize)
{
    entry = &next;
    walker.emplace(next.plan.framing, contentSize, EncryptedSegmentSize);
    batch = PieceBatch();
    buffering = false;
    inlinePiece.reset();
    inlineFailed = false;
    sentAny = false;
    output->drop();
    begun = 0;
    started = 0;
    heldPiece.reset();
    readPieces = PieceTally();
    estimate = std::make_shared<OutputEstimate>(next.plan.type);
    handOverFrom = codecProfile(next.plan.type).handOverFrom;
}

bool PieceRouter::feed(const char *data, qint64 size)
{
    if (walker->feed(data, size, *this) != StreamDecoder::Status::Failed)
        return true;
    framingFailed(walker->error());
    return false;
}

void PieceRouter::finish()
{
    if (walker->finish(*this) == StreamDecoder::Status::Failed)
        framingFailed(walker->error());
}

void PieceRouter::contentDone()
{
    // A content cut off ends inside a piece: the piece is left out, undecoded.
    if (buffering) {
        batch.dropUnended();
        buffering = false;
    }
    if (!batch.isEmpty() && wholeEntryInBatch()) {
        const BatchCharge charge = takeBatchForJob();
        if (entry->dropsPieces)
            submitJob(
                [jobs = batchJobs(), plan = entry->plan, charge, out = entry->output.get(),
                 pieces = readPieces, size = entry->contentSize] {
                    return finishEntryOnWorkerDroppingFailures(jobs, plan, charge.stored,
                                                               charge.expected, charge.cost, *out,
                                                               pieces, size);
                },
                charge.stored, charge.cost);
        else
            submitJob(
                [jobs = batchJobs(), plan = entry->plan, charge, out = entry->output.get()] {
                    return finishEntryOnWorker(jobs, plan, *charge.stored, charge.expected,
                                               charge.cost, *out);
                },
                charge.stored, charge.cost);
    } else if (!batch.isEmpty()) {
        submitBatch(true);
    }
    heldPiece.reset();
    output->flush();
    inlinePiece.reset();
    if (entry->dropsPieces) {
        std::lock_guard<std::mutex> lock(sync.mutex);
        entry->readPieces = std::exchange(readPieces, PieceTally());
    }
    writer.post({entry, WriterThread::Step::Finish, QByteArray(), QString()});
}

void PieceRouter::abandon()
{
    batch = PieceBatch();
    output->drop();
    inlinePiece.reset();
    heldPiece.reset();
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        entry->abandoned = true;
    }
    writer.post({entry, WriterThread::Step::Finish, QByteArray(), QString()});
}

BatchJobs PieceRouter::batchJobs()
{
    return {sync, budget, pool,
            entry->dropsPieces ? PieceFailures::DropThePiece : PieceFailures::FailTheEntry,
            estimate};
}

bool PieceRouter::wholeEntryInBatch()
{
    if (sentAny || inlineFailed || !entry->output->writesInAnyOrder())
        return false;
    // What the reading thread would decode itself is not worth a hand-over either way.
    if (batch.stored.size() < handOverFrom)
        return false;
    std::lock_guard<std::mutex> lock(sync.mutex);
    return entry->framingError.isEmpty();
}

bool PieceRouter::entryFailed()
{
    if (inlineFailed)
        return true;
    std::lock_guard<std::mutex> lock(sync.mutex);
    return entry->failed;
}

StreamDecoder::Status PieceRouter::begin(qint64 length)
{
    const bool chunked = entry->plan.framing == DecodePlan::Framing::Chunked;
    current = {begun++, started, (chunked ? 4 : 0) + length};
    started += current.storedLength;
    const bool failed = entryFailed();
    // Chunks go to the workers. Segments do not: decrypting one costs less than handing it over
    // and taking its output back.
    if (entry->plan.framing == DecodePlan::Framing::Chunked && length <= MaxBufferedPiece) {
        buffering = !failed;
        if (!buffering) {
            batch = PieceBatch();
            return StreamDecoder::Status::Ok;
        }
        if (batch.isEmpty()) {
            batch.firstIndex = current.index;
            batch.firstOffset = current.offset;
            std::lock_guard<std::mutex> lock(sync.mutex);
            batchLimit = qBound<qint64>(1, estimate->storedFor(BatchOutput), BatchBytes);
        }
        return StreamDecoder::Status::Ok;
    }
    // A large piece is decoded here, after the pieces before it.
    if (!batch.isEmpty())
        submitBatch(false);
    if (entry->dropsPieces)
        heldPiece.emplace(entry->plan, length, *output, heldBytes);
    else if (!failed)
        inlinePiece = makePieceDecoder(entry->plan);
    return StreamDecoder::Status::Ok;
}

StreamDecoder::Status PieceRouter::data(const char *bytes, qint64 size)
{
    if (buffering)
        batch.stored.append(bytes, int(size));
    else if (heldPiece)
        heldPiece->feed(bytes, size);
    else if (inlinePiece &&
             inlinePiece->feed(bytes, size, *output) == StreamDecoder::Status::Failed)
        inlineFailure();
    return StreamDecoder::Status::Ok;
}

StreamDecoder::Status PieceRouter::end()
{
    readPieces.ended += current.storedLength;
    if (heldPiece) {
        endHeldPiece();
        return StreamDecoder::Status::Ok;
    }
    if (buffering) {
        buffering = false;
        batch.endPiece();
        if (batch.stored.size() >= batchLimit)
            submitBatch(false);
    } else if (inlinePiece) {
        if (inlinePiece->finish(*output) == StreamDecoder::Status::Failed)
            inlineFailure();
        output->flush();
        inlinePiece.reset();
    }
    return StreamDecoder::Status::Ok;
}

// The failure takes its place in order, after what was decoded before it.
void PieceRouter::inlineFailure()
{
    sentAny = true;
    output->flush();
    writer.post({entry, WriterThread::Step::Failure, QByteArray(), inlinePiece->error()});
    inlinePiece.reset();
    inlineFailed = true;
}

void PieceRouter::endHeldPiece()
{
    if (heldPiece->finish())
        ++readPieces.written;
    else
        readPieces.damaged.append(current);
    output->flush();
    heldPiece.reset();
}

void PieceRouter::framingFailed(const QString &error)
{
    if (entry->dropsPieces) {
        readPieces.framingBroken = true;
        return;
    }
    std::lock_guard<std::mutex> lock(sync.mutex);
    entry->framingError = error;
}

void PieceRouter::submitBatch(bool contentEnd)
{
    if (contentEnd && batch.stored.size() < handOverFrom) {
        decodeBatchHere();
        return;
    }
    const BatchCharge charge = takeBatchForJob();
    submitJob([jobs = batchJobs(), plan = entry->plan,
               charge] { return decodeBatchJob(jobs, plan, charge.stored, 0, charge.expected); },
              charge.stored, charge.cost);
}

PieceRouter::BatchCharge PieceRouter::takeBatchForJob()
{
    BatchCharge charge;
    charge.stored = std::make_shared<const PieceBatch>(std::exchange(batch, PieceBatch()));
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        charge.expected =
            qMin(MaxJobOutput, estimate->expectedOutput(charge.stored->stored.size()));
    }
    // The job is charged what its output is expected to be, so that many small jobs run ahead of a
    // slow one at the front; output beyond that is charged once it is there.
    charge.cost = charge.stored->stored.size() + charge.expected;
    waitForRoom(charge.cost);
    return charge;
}

void PieceRouter::submitJob(std::function<PieceResult()> task,
                            std::shared_ptr<const PieceBatch> stored, qint64 cost)
{
    QueuedEntry::Job job;
    job.batch = std::move(stored);
    job.cost = cost;
    {
        // Charged before a worker can give it back.
        std::lock_guard<std::mutex> lock(sync.mutex);
        budget.takeJob(cost);
    }
    job.result = pool.submit(std::move(task));
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        entry->jobs.push_back(std::move(job));
    }
    sentAny = true;
    writer.post({entry, WriterThread::Step::Job, QByteArray(), QString()});
}

void PieceRouter::decodeBatchHere()
{
    const PieceBatch pieces = std::exchange(batch, PieceBatch());
    if (entry->dropsPieces) {
        decodeBatchHereDroppingFailures(pieces);
        return;
    }
    for (int piece = 0; piece < pieces.count() && !inlineFailed; ++piece) {
        inlinePiece = makePieceDecoder(entry->plan);
        StreamDecoder::Status status = inlinePiece->feed(
            pieces.stored.constData() + pieces.begin(piece), pieces.length(piece), *output);
        if (status != StreamDecoder::Status::Failed)
            status = inlinePiece->finish(*output);
        if (status == StreamDecoder::Status::Failed)
            inlineFailure();
    }
    inlinePiece.reset();
}

void PieceRouter::decodeBatchHereDroppingFailures(const PieceBatch &pieces)
{
    for (int at = 0; at < pieces.count(); ++at) {
        HeldBackPiece held(entry->plan, pieces.length(at), *output, heldBytes);
        held.feed(pieces.stored.constData() + pieces.begin(at), pieces.length(at));
        if (held.finish())
            ++readPieces.written;
        else
            readPieces.damaged.append(pieces.placeOf(at));
    }
}

void PieceRouter::postBytes(const QByteArray &bytes)
{
    sentAny = true;
    waitForRoom(bytes.size());
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        budget.takeBytes(bytes.size());
    }
    writer.post({entry, WriterThread::Step::Bytes, bytes, QString()});
}
