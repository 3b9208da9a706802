#include "archive/entryqueue.h"

#include "archive/filesink.h"

#include <QDir>

namespace {
// A piece larger than this is not held in memory: it is decoded on the reading thread, streaming,
// once everything before it is written.
constexpr qint64 MaxBufferedPiece = 8 << 20;
// What the jobs in flight may hold at once: stored bytes and the output each may produce.
constexpr qint64 InFlightBudget = 24 << 20;
// A bzip2 decoder holds about 3.6 MB of state while it runs; this many run at once at most.
constexpr int Bzip2DecodersAtOnce = 8;
// The output a job may hold grows with the largest one met, so that many small jobs fit in the
// budget at once; a job that outgrows it is decoded again on the reading thread.
constexpr qint64 FirstOutputCap = 64 << 10;
constexpr qint64 LargestOutputCap = 16 << 20;
// Entries waiting their turn keep their output file open; bound how many.
constexpr std::size_t MaxWaitingEntries = 256;
} // namespace

struct EntryQueue::Entry
{
    struct Job
    {
        std::future<PieceResult> result;
        QByteArray stored; // kept to decode again, streaming, if the output outgrew its cap
        qint64 cost = 0;
    };

    EntryHeader header;
    QString outputPath;
    QString createFailure; // the entry only reports this
    std::unique_ptr<QFile> file;
    std::unique_ptr<FileSink> fileSink;
    DiscardSink discard;
    ByteSink *sink = &discard;
    DecodePlan plan;
    std::deque<Job> jobs;
    bool failed = false;
    QString error;
    QString framingError;
    bool contentDone = false;
    bool abandoned = false;
    // The piece the walker is handing over now.
    QByteArray buffered;
    bool buffering = false;
    std::unique_ptr<StreamDecoder> inlinePiece;
    std::unique_ptr<Handler> handler;
};

// Receives the pieces of one entry from the walker: small ones are gathered and handed to a
// worker, large ones are decoded on the spot. It never fails the walk itself: failures are the
// entry's, settled in order.
class EntryQueue::Handler : public PieceHandler
{
public:
    Handler(EntryQueue &owner, Entry &target) : queue(owner), entry(target) {}

    StreamDecoder::Status begin(qint64 length) override
    {
        // Chunks go to the workers. Segments do not: decrypting one costs less than handing it
        // over and taking its output back.
        if (entry.plan.framing == DecodePlan::Framing::Chunked && length <= MaxBufferedPiece) {
            entry.buffering = !entry.failed;
            if (entry.buffering)
                entry.buffered.reserve(int(length));
            return StreamDecoder::Status::Ok;
        }
        // Everything before this piece goes out first, so that it can stream straight through.
        while (queue.consumeNextJob(entry, true)) {
        }
        if (!entry.failed)
            entry.inlinePiece = makePieceDecoder(entry.plan);
        return StreamDecoder::Status::Ok;
    }

    StreamDecoder::Status data(const char *bytes, qint64 size) override
    {
        if (entry.buffering) {
            entry.buffered.append(bytes, int(size));
        } else if (entry.inlinePiece && !entry.failed) {
            if (entry.inlinePiece->feed(bytes, size, *entry.sink) == StreamDecoder::Status::Failed)
                queue.fail(entry, entry.inlinePiece->error());
        }
        return StreamDecoder::Status::Ok;
    }

    StreamDecoder::Status end() override
    {
        if (entry.buffering) {
            entry.buffering = false;
            QByteArray stored = std::move(entry.buffered);
            entry.buffered = QByteArray();
            const qint64 cost = stored.size() + queue.outputCap;
            queue.waitForRoom(cost);
            Entry::Job job;
            const qint64 cap = queue.outputCap;
            Slots *limit =
                entry.plan.type == CompressionType::Bzip2 ? &queue.bzip2Decoders : nullptr;
            job.result = queue.pool.submit([plan = entry.plan, stored, cap, limit] {
                const Slots::Held held(limit);
                return decodePieceInMemory(plan, stored, cap);
            });
            job.stored = std::move(stored);
            job.cost = cost;
            queue.inFlightBytes += cost;
            ++queue.inFlightJobs;
            entry.jobs.push_back(std::move(job));
        } else if (entry.inlinePiece) {
            if (!entry.failed &&
                entry.inlinePiece->finish(*entry.sink) == StreamDecoder::Status::Failed)
                queue.fail(entry, entry.inlinePiece->error());
            entry.inlinePiece.reset();
        }
        return StreamDecoder::Status::Ok;
    }

    QString error() const override { return QString(); }

private:
    EntryQueue &queue;
    Entry &entry;
};

EntryQueue::EntryQueue(int workers, std::function<void(const QString &)> reporter)
    : report(std::move(reporter)), outputCap(FirstOutputCap), maxJobs(4 * workers),
      bzip2Decoders(Bzip2DecodersAtOnce), pool(workers)
{
}

EntryQueue::~EntryQueue() = default;

EntryQueue::Slots::Held::Held(Slots *owner) : limit(owner)
{
    if (!limit)
        return;
    std::unique_lock<std::mutex> lock(limit->mutex);
    limit->released.wait(lock, [this] { return limit->free > 0; });
    --limit->free;
}

EntryQueue::Slots::Held::~Held()
{
    if (!limit)
        return;
    {
        std::lock_guard<std::mutex> lock(limit->mutex);
        ++limit->free;
    }
    limit->released.notify_one();
}

QString EntryQueue::keyOf(const QString &outputPath)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(outputPath));
}

bool EntryQueue::writesTo(const QString &outputPath) const
{
    return outputs.contains(keyOf(outputPath));
}

void EntryQueue::pushCreateFailure(const QString &message)
{
    auto entry = std::make_unique<Entry>();
    entry->createFailure = message;
    entry->contentDone = true;
    entries.push_back(std::move(entry));
    finishReady();
}

EntryQueue::Entry &EntryQueue::push(const EntryHeader &header, std::unique_ptr<QFile> output,
                                    const QString &outputPath, const DecodePlan &plan)
{
    while (entries.size() >= MaxWaitingEntries && finishFront(true)) {
    }
    auto entry = std::make_unique<Entry>();
    entry->header = header;
    entry->outputPath = outputPath;
    entry->plan = plan;
    if (output) {
        entry->file = std::move(output);
        entry->fileSink = std::make_unique<FileSink>(*entry->file);
        entry->sink = entry->fileSink.get();
        ++outputs[keyOf(outputPath)];
    }
    entry->handler = std::make_unique<Handler>(*this, *entry);
    entries.push_back(std::move(entry));
    return *entries.back();
}

PieceHandler &EntryQueue::pieces(Entry &entry)
{
    return *entry.handler;
}

void EntryQueue::fail(Entry &entry, const QString &error)
{
    if (entry.failed)
        return;
    entry.failed = true;
    entry.error = error;
}

void EntryQueue::framingFailed(Entry &entry, const QString &error)
{
    entry.framingError = error;
}

void EntryQueue::contentDone(Entry &entry)
{
    entry.contentDone = true;
    entry.inlinePiece.reset();
    finishReady();
}

void EntryQueue::abandon(Entry &entry)
{
    entry.abandoned = true;
    entry.contentDone = true;
}

namespace {
// Passes bytes on, counting them.
class CountingSink : public ByteSink
{
public:
    explicit CountingSink(ByteSink &next) : out(next) {}
    bool write(const char *data, qint64 size) override
    {
        total += size;
        return out.write(data, size);
    }
    qint64 total = 0;

private:
    ByteSink &out;
};
} // namespace

qint64 EntryQueue::decodeInline(Entry &entry, const QByteArray &stored)
{
    const std::unique_ptr<StreamDecoder> decoder = makePieceDecoder(entry.plan);
    CountingSink counted(*entry.sink);
    StreamDecoder::Status status = decoder->feed(stored.constData(), stored.size(), counted);
    if (status == StreamDecoder::Status::Ok)
        status = decoder->finish(counted);
    if (status == StreamDecoder::Status::Failed)
        fail(entry, decoder->error());
    return counted.total;
}

// Writes out the entry's oldest job. @return false when it has none, or it is not done and
// wait is false.
bool EntryQueue::consumeNextJob(Entry &entry, bool wait)
{
    if (entry.jobs.empty())
        return false;
    Entry::Job &job = entry.jobs.front();
    if (!wait && job.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    const PieceResult result = job.result.get();
    if (!entry.failed) {
        if (result.overflowed) {
            const qint64 produced = decodeInline(entry, job.stored);
            while (outputCap < LargestOutputCap && outputCap < produced)
                outputCap *= 2;
        } else if (!result.error.isEmpty()) {
            fail(entry, result.error);
        } else if (!result.bytes.isEmpty()) {
            entry.sink->write(result.bytes.constData(), result.bytes.size());
        }
    }
    inFlightBytes -= job.cost;
    --inFlightJobs;
    entry.jobs.pop_front();
    return true;
}

// Moves the front entry on by one job, or finishes it. @return false when nothing could be done.
bool EntryQueue::finishFront(bool wait)
{
    if (entries.empty())
        return false;
    Entry &front = *entries.front();
    if (consumeNextJob(front, wait))
        return true;
    if (!front.jobs.empty() || !front.contentDone)
        return false;
    finalize(front);
    if (front.file)
        if (--outputs[keyOf(front.outputPath)] == 0)
            outputs.remove(keyOf(front.outputPath));
    entries.pop_front();
    return true;
}

void EntryQueue::finishReady()
{
    while (finishFront(false)) {
    }
}

void EntryQueue::finishAll()
{
    while (finishFront(true)) {
    }
}

void EntryQueue::waitForRoom(qint64 cost)
{
    while ((inFlightBytes + cost > InFlightBudget || inFlightJobs >= maxJobs) && inFlightJobs > 0 &&
           finishFront(true)) {
    }
}

void EntryQueue::finalize(Entry &entry)
{
    if (!entry.createFailure.isEmpty()) {
        ++failed;
        report(entry.createFailure);
        return;
    }
    if (entry.abandoned)
        return;
    if (!entry.failed && !entry.framingError.isEmpty())
        fail(entry, entry.framingError);
    if (entry.failed) {
        ++failed;
        if (entry.file) {
            // The file stays, empty: nothing of a content that failed to decode is kept.
            entry.file->resize(0);
            entry.file->close();
        }
        report(QStringLiteral("Error processing file '%1': %2. Skipping.")
                   .arg(entry.header.name, entry.error));
        return;
    }
    if (!entry.file)
        return;
    const bool written = entry.fileSink->flush();
    entry.file->close(); // a full disk often shows only when the file is flushed or closed
    if (!written || entry.file->error() != QFileDevice::NoError) {
        ++failed;
        report(QStringLiteral("Error: Failed to write to destination file: %1 (Disk full?). "
                              "Skipping.")
                   .arg(entry.outputPath));
    }
}
