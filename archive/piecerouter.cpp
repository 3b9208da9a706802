/*
 * Splits the content of one entry at a time into pieces and sends their output to the writing
 * thread in archive order. After start(), feed() and finish() drive a framing walker, which calls
 * back begin(), data() and end() for each piece. Small chunks are buffered and submitted as pool
 * jobs; larger ones and segments are decoded on the spot into a queued sink. Both paths post steps
 * to the same writer, and contentDone() or abandon() posts the closing Finish. The mutex in sync
 * guards the budget and the entry fields shared between threads.
 */
#include "archive/piecerouter.h"

namespace {
// A piece larger than this is not held in memory whole: it is decoded on the reading thread as it
// streams past, its output queued to the writing thread in blocks.
constexpr qint64 MaxBufferedPiece = 8 << 20;
} // namespace

// Output decoded on the reading thread, handed to the writing thread in blocks so that every file
// is written in archive order.
class PieceRouter::QueuedSink : public ByteSink
{
public:
    explicit QueuedSink(PieceRouter &owner) : router(owner) {}

    bool write(const char *data, qint64 size) override
    {
        // Sent before the new bytes are looked at, which keeps the order: with 700 KiB pending, a
        // write of 500 KiB posts the 700 first and then starts a new block.
        if (pending.size() + size > BlockSize)
            flush();
        if (size >= BlockSize) {
            router.postBytes(QByteArray(data, int(size)));
            return true;
        }
        if (pending.capacity() < BlockSize)
            pending.reserve(BlockSize);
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

PieceRouter::PieceRouter(PipelineLock &lock, MemoryBudget &memory, DecoderSlots &bzip2,
                         WorkerPool &workers, WriterThread &writingThread,
                         std::function<void(qint64)> waitUntilRoom)
    : sync(lock), budget(memory), bzip2Decoders(bzip2), pool(workers), writer(writingThread),
      waitForRoom(std::move(waitUntilRoom)), output(std::make_unique<QueuedSink>(*this))
{
}

PieceRouter::~PieceRouter() = default;

void PieceRouter::start(QueuedEntry &next, qint64 contentSize)
{
    entry = &next;
    walker.emplace(next.plan.framing, contentSize, EncryptedSegmentSize);
    buffered = QByteArray();
    buffering = false;
    inlinePiece.reset();
    inlineFailed = false;
    output->drop();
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
    output->flush();
    inlinePiece.reset();
    writer.post({entry, WriterThread::Step::Finish, QByteArray(), QString()});
}

void PieceRouter::abandon()
{
    output->drop();
    inlinePiece.reset();
    {
        // Set under the lock and before Finish is posted, so the writer sees it by the time it
        // reaches that step.
        std::lock_guard<std::mutex> lock(sync.mutex);
        entry->abandoned = true;
    }
    writer.post({entry, WriterThread::Step::Finish, QByteArray(), QString()});
}

bool PieceRouter::entryFailed()
{
    // The local flag tells of an inline failure at once, without waiting for the writer to deal
    // with the posted step.
    if (inlineFailed)
        return true;
    std::lock_guard<std::mutex> lock(sync.mutex);
    return entry->failed;
}

StreamDecoder::Status PieceRouter::begin(qint64 length)
{
    const bool failed = entryFailed();
    // Chunks go to the workers. Segments do not: decrypting one costs less than handing it over
    // and taking its output back.
    if (entry->plan.framing == DecodePlan::Framing::Chunked && length <= MaxBufferedPiece) {
        // For a failed entry neither buffering nor a decoder is set up, so data() and end() let
        // the piece pass while the walker goes on following the framing.
        buffering = !failed;
        if (buffering)
            buffered.reserve(int(length));
        return StreamDecoder::Status::Ok;
    }
    if (!failed)
        inlinePiece = makePieceDecoder(entry->plan);
    return StreamDecoder::Status::Ok;
}

StreamDecoder::Status PieceRouter::data(const char *bytes, qint64 size)
{
    if (buffering)
        buffered.append(bytes, int(size));
    else if (inlinePiece &&
             inlinePiece->feed(bytes, size, *output) == StreamDecoder::Status::Failed)
        inlineFailure();
    // Ok even after a decoding failure: only the walker's own errors end the feed, so feed()
    // returning false means broken framing.
    return StreamDecoder::Status::Ok;
}

StreamDecoder::Status PieceRouter::end()
{
    if (buffering) {
        buffering = false;
        // The exchange leaves an empty buffer behind for the next chunk.
        submit(std::exchange(buffered, QByteArray()));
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
    // Posts the bytes decoded before the failure first; the error must be read before the decoder
    // is reset below.
    output->flush();
    writer.post({entry, WriterThread::Step::Failure, QByteArray(), inlinePiece->error()});
    inlinePiece.reset();
    inlineFailed = true;
}

void PieceRouter::framingFailed(const QString &error)
{
    std::lock_guard<std::mutex> lock(sync.mutex);
    entry->framingError = error;
}

void PieceRouter::submit(QByteArray stored)
{
    qint64 cap;
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        cap = budget.outputCap();
    }
    // Stored input and the largest allowed output are charged together: a 1 MiB chunk with a cap
    // of 4 MiB costs 5 MiB. The same figure is used for the wait, the budget and the job, so they
    // agree.
    const qint64 cost = stored.size() + cap;
    waitForRoom(cost);
    DecoderSlots *limit = entry->plan.type == CompressionType::Bzip2 ? &bzip2Decoders : nullptr;
    QueuedEntry::Job job;
    // The job captures its own plan and bytes rather than the router or entry, which may move on
    // meanwhile. Only the slots are reached by pointer, so they must outlive the job.
    job.result = pool.submit([plan = entry->plan, stored, cap, limit] {
        const DecoderSlots::Held held(limit);
        return decodePieceInMemory(plan, stored, cap);
    });
    job.stored = std::move(stored);
    job.cost = cost;
    {
        // The job is charged and queued on the entry before its step is posted, so the writer
        // finds it there when it reaches that step.
        std::lock_guard<std::mutex> lock(sync.mutex);
        budget.takeJob(cost);
        entry->jobs.push_back(std::move(job));
    }
    writer.post({entry, WriterThread::Step::Job, QByteArray(), QString()});
}

void PieceRouter::postBytes(const QByteArray &bytes)
{
    // Room is awaited and the bytes are charged before posting, so the budget already counts them
    // when the writer can take them.
    waitForRoom(bytes.size());
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        budget.takeBytes(bytes.size());
    }
    writer.post({entry, WriterThread::Step::Bytes, bytes, QString()});
}
