#include "archive/entryqueue.h"

#include "archive/filesink.h"
#include "archive/messages.h"

#include <QDir>

namespace {
// A piece larger than this is not held in memory whole: it is decoded on the reading thread as it
// streams past, its output queued to the writing thread in blocks.
constexpr qint64 MaxBufferedPiece = 8 << 20;
// What may wait for the writing thread at once: the jobs' stored bytes and the output each may
// produce, and output queued from the reading thread.
constexpr qint64 InFlightBudget = 24 << 20;
// A bzip2 decoder holds about 3.6 MB of state while it runs; this many run at once at most.
constexpr int Bzip2DecodersAtOnce = 8;
// The output a job may hold grows with the largest one met, so that many small jobs fit in the
// budget at once; a job that outgrows it is decoded again, streaming, by the writing thread.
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
    std::unique_ptr<QFile> file;
    std::unique_ptr<FileSink> fileSink;
    DiscardSink discard;
    ByteSink *sink = &discard;
    DecodePlan plan;

    // Guarded by the queue's mutex.
    std::deque<Job> jobs;
    bool failed = false;
    QString error;
    QString framingError;
    bool abandoned = false;
    bool finished = false;               // written and closed by the writing thread
    std::optional<SkippedEntry> skipped; // what to report once finished, if anything

    // Reading thread only: the piece the walker is handing over now.
    QByteArray buffered;
    bool buffering = false;
    std::unique_ptr<StreamDecoder> inlinePiece;
    bool inlineFailed = false;
    std::unique_ptr<Handler> handler;
};

// Output decoded on the reading thread, handed to the writing thread in blocks so that every file
// is written in archive order.
class EntryQueue::QueuedSink : public ByteSink
{
public:
    QueuedSink(EntryQueue &owner, Entry &target) : queue(owner), entry(target) {}

    bool write(const char *data, qint64 size) override
    {
        if (pending.size() + size > BlockSize)
            flush();
        if (size >= BlockSize) {
            queue.enqueueBytes(entry, QByteArray(data, int(size)));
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
        queue.enqueueBytes(entry, pending);
        pending = QByteArray();
    }

private:
    static constexpr int BlockSize = 1 << 20;
    EntryQueue &queue;
    Entry &entry;
    QByteArray pending;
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
        bool entryFailed;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            entryFailed = entry.failed || entry.inlineFailed;
        }
        // Chunks go to the workers. Segments do not: decrypting one costs less than handing it
        // over and taking its output back.
        if (entry.plan.framing == DecodePlan::Framing::Chunked && length <= MaxBufferedPiece) {
            entry.buffering = !entryFailed;
            if (entry.buffering)
                entry.buffered.reserve(int(length));
            return StreamDecoder::Status::Ok;
        }
        if (!entryFailed)
            entry.inlinePiece = makePieceDecoder(entry.plan);
        return StreamDecoder::Status::Ok;
    }

    StreamDecoder::Status data(const char *bytes, qint64 size) override
    {
        if (entry.buffering)
            entry.buffered.append(bytes, int(size));
        else if (entry.inlinePiece &&
                 entry.inlinePiece->feed(bytes, size, output) == StreamDecoder::Status::Failed)
            inlineFailure();
        return StreamDecoder::Status::Ok;
    }

    StreamDecoder::Status end() override
    {
        if (entry.buffering) {
            entry.buffering = false;
            QByteArray stored = std::move(entry.buffered);
            entry.buffered = QByteArray();
            submit(std::move(stored));
        } else if (entry.inlinePiece) {
            if (entry.inlinePiece->finish(output) == StreamDecoder::Status::Failed)
                inlineFailure();
            output.flush();
            entry.inlinePiece.reset();
        }
        return StreamDecoder::Status::Ok;
    }

    // What was decoded here goes out before the entry is finished.
    void flush() { output.flush(); }

    QString error() const override { return QString(); }

private:
    // The failure takes its place in order, after what was decoded before it.
    void inlineFailure()
    {
        output.flush();
        queue.enqueueFailure(entry, entry.inlinePiece->error());
        entry.inlinePiece.reset();
        entry.inlineFailed = true;
    }

    void submit(QByteArray stored)
    {
        qint64 cap;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            cap = queue.outputCap;
        }
        const qint64 cost = stored.size() + cap;
        queue.waitForRoom(cost);
        Slots *limit = entry.plan.type == CompressionType::Bzip2 ? &queue.bzip2Decoders : nullptr;
        Entry::Job job;
        job.result = queue.pool.submit([plan = entry.plan, stored, cap, limit] {
            const Slots::Held held(limit);
            return decodePieceInMemory(plan, stored, cap);
        });
        job.stored = std::move(stored);
        job.cost = cost;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            queue.inFlightBytes += cost;
            ++queue.inFlightJobs;
            entry.jobs.push_back(std::move(job));
            queue.steps.push_back({&entry, Step::Job, QByteArray(), QString()});
        }
        queue.changed.notify_all();
    }

    EntryQueue &queue;
    Entry &entry;
    QueuedSink output{queue, entry};
};

EntryQueue::EntryQueue(int workers, std::function<void(const QString &)> reporter)
    : report(std::move(reporter)), maxJobs(4 * workers), bzip2Decoders(Bzip2DecodersAtOnce),
      pool(workers), outputCap(FirstOutputCap), writer([this] { write(); })
{
}

EntryQueue::~EntryQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    writer.join();
}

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

QVector<SkippedEntry> EntryQueue::takeSkipped()
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(skipped, {});
}

void EntryQueue::waitUntil(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done)
{
    // Reports what is finished while it waits, so that waiting never holds messages back.
    for (;;) {
        reportFinished(lock);
        if (done())
            return;
        changed.wait(lock);
    }
}

void EntryQueue::reportFinished(std::unique_lock<std::mutex> &lock)
{
    while (!entries.empty() && entries.front()->finished) {
        std::unique_ptr<Entry> entry = std::move(entries.front());
        entries.pop_front();
        lock.unlock();
        if (entry->file && --outputs[keyOf(entry->outputPath)] == 0)
            outputs.remove(keyOf(entry->outputPath));
        if (entry->skipped)
            report(skipMessage(*entry->skipped));
        entry.reset();
        lock.lock();
    }
}

void EntryQueue::reportCreateFailure(const SkippedEntry &entry)
{
    // Nothing of the entry is written, so once everything before it is done the message goes out
    // at once, between the progress redraws around it as on one thread.
    finishAll();
    {
        std::lock_guard<std::mutex> lock(mutex);
        skipped.append(entry);
    }
    report(skipMessage(entry));
}

EntryQueue::Entry &EntryQueue::push(const EntryHeader &header, std::unique_ptr<QFile> output,
                                    const QString &outputPath, const DecodePlan &plan)
{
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
    Entry &pushed = *entry;
    std::unique_lock<std::mutex> lock(mutex);
    waitUntil(lock, [this] { return entries.size() < MaxWaitingEntries; });
    entries.push_back(std::move(entry));
    return pushed;
}

PieceHandler &EntryQueue::pieces(Entry &entry)
{
    return *entry.handler;
}

void EntryQueue::fail(Entry &entry, const QString &error)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (entry.failed)
        return;
    entry.failed = true;
    entry.error = error;
}

void EntryQueue::framingFailed(Entry &entry, const QString &error)
{
    std::lock_guard<std::mutex> lock(mutex);
    entry.framingError = error;
}

void EntryQueue::enqueueBytes(Entry &entry, const QByteArray &bytes)
{
    waitForRoom(bytes.size());
    {
        std::lock_guard<std::mutex> lock(mutex);
        inFlightBytes += bytes.size();
        steps.push_back({&entry, Step::Bytes, bytes, QString()});
    }
    changed.notify_all();
}

void EntryQueue::enqueueFailure(Entry &entry, const QString &error)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back({&entry, Step::Failure, QByteArray(), error});
    }
    changed.notify_all();
}

void EntryQueue::contentDone(Entry &entry)
{
    entry.handler->flush();
    entry.inlinePiece.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back({&entry, Step::Finish, QByteArray(), QString()});
    }
    changed.notify_all();
    finishReady();
}

void EntryQueue::abandon(Entry &entry)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        entry.abandoned = true;
        steps.push_back({&entry, Step::Finish, QByteArray(), QString()});
    }
    changed.notify_all();
}

void EntryQueue::finishReady()
{
    std::unique_lock<std::mutex> lock(mutex);
    reportFinished(lock);
}

void EntryQueue::finishAll()
{
    std::unique_lock<std::mutex> lock(mutex);
    waitUntil(lock, [this] { return entries.empty(); });
}

void EntryQueue::waitForRoom(qint64 cost)
{
    std::unique_lock<std::mutex> lock(mutex);
    waitUntil(lock, [this, cost] {
        return inFlightBytes == 0 ||
               (inFlightBytes + cost <= InFlightBudget && inFlightJobs < maxJobs);
    });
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

// The writing thread: takes the steps in archive order.
void EntryQueue::write()
{
    for (;;) {
        Step step;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stopping || !steps.empty(); });
            if (steps.empty())
                return;
            step = steps.front();
            steps.pop_front();
        }
        switch (step.kind) {
        case Step::Job:
            writeJob(*step.entry);
            break;
        case Step::Bytes:
            writeBytes(*step.entry, step.bytes);
            break;
        case Step::Failure:
            fail(*step.entry, step.error);
            break;
        case Step::Finish:
            finalize(*step.entry);
            break;
        }
        changed.notify_all();
    }
}

void EntryQueue::writeBytes(Entry &entry, const QByteArray &bytes)
{
    bool failedBefore;
    {
        std::lock_guard<std::mutex> lock(mutex);
        failedBefore = entry.failed;
    }
    if (!failedBefore)
        entry.sink->write(bytes.constData(), bytes.size());
    std::lock_guard<std::mutex> lock(mutex);
    inFlightBytes -= bytes.size();
}

void EntryQueue::writeJob(Entry &entry)
{
    Entry::Job job;
    bool failedBefore;
    {
        std::lock_guard<std::mutex> lock(mutex);
        job = std::move(entry.jobs.front());
        entry.jobs.pop_front();
        failedBefore = entry.failed;
    }
    const PieceResult result = job.result.get();
    if (!failedBefore) {
        if (result.overflowed) {
            const qint64 produced = decodeInline(entry, job.stored);
            std::lock_guard<std::mutex> lock(mutex);
            while (outputCap < LargestOutputCap && outputCap < produced)
                outputCap *= 2;
        } else if (!result.error.isEmpty()) {
            fail(entry, result.error);
        } else if (!result.bytes.isEmpty()) {
            entry.sink->write(result.bytes.constData(), result.bytes.size());
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    inFlightBytes -= job.cost;
    --inFlightJobs;
}

// Closes the entry's file and settles its message; the reading thread reports it.
void EntryQueue::finalize(Entry &entry)
{
    bool failedToDecode;
    bool abandoned;
    QString error;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!entry.failed && !entry.framingError.isEmpty()) {
            entry.failed = true;
            entry.error = entry.framingError;
        }
        failedToDecode = entry.failed;
        abandoned = entry.abandoned;
        error = entry.error;
    }
    std::optional<SkippedEntry> skip;
    if (abandoned) {
        if (entry.file)
            entry.file->close();
    } else if (failedToDecode) {
        if (entry.file) {
            // The file stays, empty: nothing of a content that failed to decode is kept.
            entry.file->resize(0);
            entry.file->close();
        }
        skip = SkippedEntry{entry.header.name, entry.outputPath, SkipReason::CannotDecode, error};
    } else if (entry.file) {
        const bool written = entry.fileSink->flush();
        entry.file->close(); // a full disk often shows only when the file is flushed or closed
        if (!written || entry.file->error() != QFileDevice::NoError)
            skip = SkippedEntry{entry.header.name, entry.outputPath, SkipReason::CannotWrite, {}};
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (skip)
        skipped.append(*skip);
    entry.skipped = skip;
    entry.finished = true;
}
