#include "archive/pipeline/batchjob.h"

#include "archive/pipeline/contentoutcome.h"

namespace {
// The job's allowance: what it was charged for, then what the budget grants.
OutputAllowance allowanceFor(const BatchJobs &jobs, qint64 charged)
{
    return OutputAllowance(charged, [&jobs](qint64 more) {
        std::lock_guard<std::mutex> lock(jobs.sync.mutex);
        return jobs.budget.tryGrow(more);
    });
}

// Tells the entry's estimate what the result's pieces gave; under the pipeline's lock. Learnt here
// rather than in archive order, so that the batches of the entry being read are sized by what its
// own pieces give.
void teachEstimate(const BatchJobs &jobs, const PieceBatch &batch, const PieceResult &result,
                   qint64 produced)
{
    if (result.decoded > 0)
        jobs.estimate->decoded(
            batch.begin(result.first + result.decoded) - batch.begin(result.first), produced);
}

// Accounts for a job the writing thread takes: what its output holds beyond the charge stays
// taken, as extraCost; when the output outgrew the job, the pieces after go back to the workers.
void handToWriter(const BatchJobs &jobs, const DecodePlan &plan,
                  const std::shared_ptr<const PieceBatch> &batch, qint64 charged,
                  const OutputAllowance &allowance, PieceResult &result)
{
    const int firstPiece = result.first;
    result.extraCost = qMax<qint64>(0, result.bytes.size() - charged);
    const int next = firstPiece + result.decoded + (result.decoded == 0 ? 1 : 0);
    {
        std::lock_guard<std::mutex> lock(jobs.sync.mutex);
        // Room granted and not filled goes back now; what the output holds beyond the charge goes
        // back once it is written.
        jobs.budget.releaseBytes(allowance.granted() - result.extraCost);
        teachEstimate(jobs, *batch, result, result.bytes.size());
    }
    if (!result.overflowed)
        return;
    result.streamNext = result.decoded == 0;
    if (next < batch->count())
        result.rest = std::make_shared<std::future<PieceResult>>(jobs.pool.submitFirst(
            [jobs, plan, batch, next] { return decodeBatchJob(jobs, plan, batch, next, 0); }));
}
} // namespace

PieceResult decodeBatchJob(const BatchJobs &jobs, const DecodePlan &plan,
                           const std::shared_ptr<const PieceBatch> &batch, int firstPiece,
                           qint64 charged)
{
    if (jobs.countOnly) {
        PieceResult result = countPiecesInMemory(plan, *batch, firstPiece);
        result.first = firstPiece;
        std::lock_guard<std::mutex> lock(jobs.sync.mutex);
        teachEstimate(jobs, *batch, result, result.counted);
        return result;
    }
    OutputAllowance allowance = allowanceFor(jobs, charged);
    PieceResult result = decodePiecesInMemory(plan, *batch, allowance, firstPiece, jobs.failures);
    result.first = firstPiece;
    handToWriter(jobs, plan, batch, charged, allowance, result);
    return result;
}

PieceResult finishEntryOnWorker(const BatchJobs &jobs, const DecodePlan &plan,
                                const std::shared_ptr<const PieceBatch> &batch, qint64 charged,
                                qint64 cost, EntryOutput &output, const PieceTally &pieces,
                                qint64 contentSize)
{
    OutputAllowance allowance = allowanceFor(jobs, charged);
    PieceResult result = jobs.countOnly
                             ? countPiecesInMemory(plan, *batch)
                             : decodePiecesInMemory(plan, *batch, allowance, 0, jobs.failures);
    if (result.overflowed && jobs.failures == PieceFailures::DropThePiece) {
        handToWriter(jobs, plan, batch, charged, allowance, result);
        return result;
    }
    ByteSink &sink = output.sink();
    if (result.counted > 0)
        sink.count(result.counted);
    if (!result.bytes.isEmpty())
        sink.write(result.bytes.constData(), result.bytes.size());
    result.bytes = QByteArray();
    ContentOutcome content;
    for (const int piece : result.damaged)
        content.pieces.damaged.append(batch->placeOf(piece));
    content.pieces.written = result.decoded - int(result.damaged.size());
    content.pieces.add(pieces);
    content.failed = !result.error.isEmpty();
    content.error = result.error;
    // What outgrew the allowance is decoded straight into the file, piece by piece.
    for (int piece = result.decoded; !content.failed && result.overflowed && piece < batch->count();
         ++piece) {
        QString error;
        const StreamDecoder::Status status =
            decodePiece(plan, batch->stored.constData() + batch->begin(piece), batch->length(piece),
                        sink, error);
        content.piece(jobs.failures, status, batch->placeOf(piece), error);
    }
    result.settled = content.settle(output, jobs.failures, contentSize);
    std::lock_guard<std::mutex> lock(jobs.sync.mutex);
    jobs.sync.outputClosed();
    jobs.budget.releaseBytes(allowance.granted());
    jobs.budget.releaseJob(cost);
    return result;
}
