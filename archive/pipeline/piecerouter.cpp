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

PieceRouter::PieceRouter(PipelineLock &lock, MemoryBudget &memory, WorkerPool &workers,
                         WriterThread &writingThread, std::function<void(qint64)> waitUntilRoom)
    : sync(lock), budget(memory), pool(workers), writer(writingThread),
      waitForRoom(std::move(waitUntilRoom)),
      output([this](const QByteArray &block) { postBytes(block); })
{
}

PieceRouter::~PieceRouter() = default;

void PieceRouter::start(QueuedEntry &next, qint64 contentSize)
{
    entry = &next;
    walker.emplace(next.plan.framing, contentSize, EncryptedSegmentSize);
    batch = PieceBatch();
    buffering = false;
    piece.emplace(next.plan, next.failures, output, heldBytes);
    streaming = false;
    inlineFailed = false;
    sentAny = false;
    output.drop();
    begun = 0;
    started = 0;
    readPieces = ContentOutcome();
    estimate = std::make_shared<OutputEstimate>(next.plan.type);
    handOverFrom = codecProfile(next.plan.type).handOverFrom;
    countOnly = next.failures == PieceFailures::FailTheEntry && next.output->sink().onlyCounts();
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
        submitJob(
            [jobs = batchJobs(), plan = entry->plan, charge, out = entry->output.get(),
             pieces = readPieces.pieces, size = entry->contentSize] {
                return finishEntryOnWorker(jobs, plan, charge.stored, charge.expected, charge.cost,
                                           *out, pieces, size);
            },
            charge.stored, charge.cost);
    } else if (!batch.isEmpty()) {
        submitBatch(true);
    }
    if (streaming && entry->plan.framing == DecodePlan::Framing::Stored &&
        entry->failures == PieceFailures::DropThePiece)
        readPieces.cutOffStored(streamedOfPiece);
    streaming = false;
    output.flush();
    if (entry->failures == PieceFailures::DropThePiece) {
        std::lock_guard<std::mutex> lock(sync.mutex);
        entry->readPieces = std::exchange(readPieces, ContentOutcome()).pieces;
    }
    writer.post({entry, WriterThread::Step::Finish, QByteArray(), QString()});
}

void PieceRouter::abandon()
{
    batch = PieceBatch();
    output.drop();
    streaming = false;
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        entry->abandoned = true;
    }
    writer.post({entry, WriterThread::Step::Finish, QByteArray(), QString()});
}

BatchJobs PieceRouter::batchJobs()
{
    return {sync, budget, pool, entry->failures, estimate, countOnly};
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
    streaming = !failed;
    streamedOfPiece = 0;
    if (streaming)
        piece->begin(length);
    return StreamDecoder::Status::Ok;
}

StreamDecoder::Status PieceRouter::data(const char *bytes, qint64 size)
{
    if (streaming)
        streamedOfPiece += size;
    if (buffering)
        batch.stored.append(bytes, int(size));
    // Failing the entry, a piece is told as soon as it fails; dropped, at its end.
    else if (streaming && piece->feed(bytes, size) == StreamDecoder::Status::Failed &&
             entry->failures == PieceFailures::FailTheEntry)
        inlineFailure(piece->error());
    return StreamDecoder::Status::Ok;
}

StreamDecoder::Status PieceRouter::end()
{
    readPieces.pieces.ended += current.storedLength;
    if (buffering) {
        buffering = false;
        batch.endPiece();
        if (batch.stored.size() >= batchLimit)
            submitBatch(false);
    } else if (streaming) {
        streaming = false;
        pieceDone(piece->finish(), current);
        output.flush();
    }
    return StreamDecoder::Status::Ok;
}

void PieceRouter::pieceDone(StreamDecoder::Status status, const DamagedPiece &place)
{
    if (!readPieces.piece(entry->failures, status, place, piece->error()))
        inlineFailure(piece->error());
}

// The failure takes its place in order, after what was decoded before it.
void PieceRouter::inlineFailure(const QString &error)
{
    sentAny = true;
    streaming = false;
    output.flush();
    writer.post({entry, WriterThread::Step::Failure, QByteArray(), error});
    inlineFailed = true;
}

void PieceRouter::framingFailed(const QString &error)
{
    if (entry->failures == PieceFailures::DropThePiece) {
        readPieces.pieces.framingBroken = true;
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
            countOnly ? 0
                      : qMin(MaxJobOutput, estimate->expectedOutput(charge.stored->stored.size()));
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
    for (int at = 0; at < pieces.count() && !inlineFailed; ++at)
        pieceDone(
            piece->decodeWhole(pieces.stored.constData() + pieces.begin(at), pieces.length(at)),
            pieces.placeOf(at));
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
