#include "archive/pipeline/writerthread.h"

#include "archive/pipeline/contentoutcome.h"
#include "archive/pipeline/piecedecoder.h"

WriterThread::WriterThread(PipelineLock &lock, MemoryBudget &memory)
    : sync(lock), budget(memory), thread([this] { run(); })
{
}

WriterThread::~WriterThread()
{
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        stopping = true;
    }
    sync.toWriter.notify_one();
    thread.join();
}

namespace {
// An idle writing thread is woken once this many steps wait, or when the reading thread is about to
// wait itself: a run of small entries then costs one wake-up, not two for every entry.
constexpr std::size_t WakeAtSteps = 32;
} // namespace

void WriterThread::post(Step step)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        steps.push_back(std::move(step));
        wake = sync.writerWaiting && steps.size() >= WakeAtSteps;
    }
    if (wake)
        sync.toWriter.notify_one();
}

void WriterThread::wakeIfWaiting()
{
    if (sync.writerWaiting && !steps.empty())
        sync.toWriter.notify_one();
}

void WriterThread::run()
{
    std::deque<Step> taken;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(sync.mutex);
            while (!stopping && steps.empty()) {
                sync.writerWaiting = true;
                sync.toWriter.wait(lock);
                sync.writerWaiting = false;
            }
            if (steps.empty())
                return;
            // Everything posted so far, so that the lock is taken once for a run of steps.
            taken.swap(steps);
        }
        for (Step &step : taken) {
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
            step.bytes = QByteArray(); // the budget no longer counts them
            bool wake;
            {
                std::lock_guard<std::mutex> lock(sync.mutex);
                wake = sync.readerWaiting;
            }
            if (wake)
                sync.toReader.notify_one();
        }
        taken.clear();
    }
}

void WriterThread::fail(QueuedEntry &entry, const QString &error)
{
    std::lock_guard<std::mutex> lock(sync.mutex);
    if (entry.failed)
        return;
    entry.failed = true;
    entry.error = error;
}

void WriterThread::writeBytes(QueuedEntry &entry, const QByteArray &bytes)
{
    bool failedBefore;
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        failedBefore = entry.failed;
    }
    if (!failedBefore)
        entry.output->sink().write(bytes.constData(), bytes.size());
    std::lock_guard<std::mutex> lock(sync.mutex);
    budget.releaseBytes(bytes.size());
}

void WriterThread::writeJob(QueuedEntry &entry)
{
    QueuedEntry::Job job;
    bool failed;
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        job = std::move(entry.jobs.front());
        entry.jobs.pop_front();
        // Only an entry that fails by its pieces is ever failed: one that drops them never stops.
        failed = entry.failed;
    }
    PieceResult result = job.result.get();
    if (result.settled) {
        entry.settledOnWorker = std::move(result.settled);
        return;
    }
    const qint64 firstCost = job.cost + result.extraCost;
    const PieceBatch &batch = *job.batch;
    // The job's output, then that of the jobs that decoded what outgrew its allowance. Every one of
    // them is taken, so that the budget gets back what each held, even after a failure. An entry
    // that fails by its pieces stops writing at its first failed piece; one that drops them has
    // them tallied (the job's error is then empty).
    for (bool first = true;; first = false) {
        if (!failed && result.counted > 0)
            entry.output->sink().count(result.counted);
        if (!failed && !result.bytes.isEmpty())
            entry.output->sink().write(result.bytes.constData(), result.bytes.size());
        for (const int piece : result.damaged)
            entry.jobPieces.damaged.append(batch.placeOf(piece));
        entry.jobPieces.written += result.decoded - int(result.damaged.size());
        if (!failed && !result.error.isEmpty()) {
            fail(entry, result.error);
            failed = true;
        }
        if (!first) {
            std::lock_guard<std::mutex> lock(sync.mutex);
            budget.releaseBytes(result.extraCost);
        }
        if (!failed && result.streamNext)
            failed = !streamPiece(entry, batch, result.first + result.decoded);
        if (!result.rest)
            break;
        const std::shared_ptr<std::future<PieceResult>> rest = std::move(result.rest);
        result = rest->get();
    }
    std::lock_guard<std::mutex> lock(sync.mutex);
    budget.releaseJob(firstCost);
}

// Held back, when the entry drops failed pieces, as wherever else a piece is decoded, so that what
// is written of a damaged piece does not depend on where it was decoded.
bool WriterThread::streamPiece(QueuedEntry &entry, const PieceBatch &batch, int piece)
{
    PieceDecoder decoder(entry.plan, entry.failures, entry.output->sink(), heldBytes);
    const PieceDecoder::Status status =
        decoder.decodeWhole(batch.stored.constData() + batch.begin(piece), batch.length(piece));
    ContentOutcome outcome;
    if (outcome.piece(entry.failures, status, batch.placeOf(piece), decoder.error())) {
        entry.jobPieces.add(outcome.pieces);
        return true;
    }
    fail(entry, outcome.error);
    return false;
}

void WriterThread::finalize(QueuedEntry &entry)
{
    if (entry.settledOnWorker) {
        std::lock_guard<std::mutex> lock(sync.mutex);
        entry.settled = *entry.settledOnWorker;
        entry.finished = true;
        return;
    }
    ContentOutcome content;
    bool abandoned;
    {
        std::lock_guard<std::mutex> lock(sync.mutex);
        if (!entry.failed && !entry.framingError.isEmpty()) {
            entry.failed = true;
            entry.error = entry.framingError;
        }
        content.failed = entry.failed;
        content.error = entry.error;
        content.pieces = entry.readPieces;
        abandoned = entry.abandoned;
    }
    content.pieces.add(entry.jobPieces);
    EntrySettled settled;
    if (abandoned)
        entry.output->abandon();
    else
        settled = content.settle(*entry.output, entry.failures, entry.contentSize);
    std::lock_guard<std::mutex> lock(sync.mutex);
    sync.outputClosed();
    entry.settled = settled;
    entry.finished = true;
}
