#include "archive/pipeline/batchjob.h"

namespace {
// The job's allowance: what it was charged for, then what the budget grants.
OutputAllowance allowanceFor(const BatchJobs &jobs, qint64 charged)
{
    return OutputAllowance(charged, [&jobs](qint64 more) {
        std::lock_guard<std::mutex> lock(jobs.sync.mutex);
        return jobs.budget.tryGrow(more);
    });
}
} // namespace

PieceResult decodeBatchJob(const BatchJobs &jobs, const DecodePlan &plan,
                           const std::shared_ptr<const PieceBatch> &batch, int firstPiece,
                           qint64 charged)
{
    OutputAllowance allowance = allowanceFor(jobs, charged);
    PieceResult result = decodePiecesInMemory(plan, *batch, allowance, firstPiece, jobs.failures);
    result.first = firstPiece;
    result.extraCost = qMax<qint64>(0, result.bytes.size() - charged);
    const int next = firstPiece + result.decoded + (result.decoded == 0 ? 1 : 0);
    {
        std::lock_guard<std::mutex> lock(jobs.sync.mutex);
        // Room granted and not filled goes back now; what the output holds beyond the charge goes
        // back once it is written.
        jobs.budget.releaseBytes(allowance.granted() - result.extraCost);
        // Learnt here rather than in archive order, so that the batches of the entry being read
        // are sized by what its own pieces give.
        if (result.decoded > 0)
            jobs.estimate->decoded(batch->begin(firstPiece + result.decoded) -
                                       batch->begin(firstPiece),
                                   result.bytes.size());
    }
    if (!result.overflowed)
        return result;
    result.streamNext = result.decoded == 0;
    if (next < batch->count())
        result.rest = std::make_shared<std::future<PieceResult>>(jobs.pool.submitFirst(
            [jobs, plan, batch, next] { return decodeBatchJob(jobs, plan, batch, next, 0); }));
    return result;
}

PieceResult finishEntryOnWorker(const BatchJobs &jobs, const DecodePlan &plan,
                                const PieceBatch &batch, qint64 charged, qint64 cost,
                                EntryOutput &output)
{
    OutputAllowance allowance = allowanceFor(jobs, charged);
    PieceResult result = decodePiecesInMemory(plan, batch, allowance);
    ByteSink &sink = output.sink();
    if (!result.bytes.isEmpty())
        sink.write(result.bytes.constData(), result.bytes.size());
    result.bytes = QByteArray();
    QString error = result.error;
    // What outgrew the allowance is decoded straight into the file, piece by piece.
    for (int piece = result.decoded; error.isEmpty() && result.overflowed && piece < batch.count();
         ++piece) {
        const std::unique_ptr<StreamDecoder> decoder = makePieceDecoder(plan);
        StreamDecoder::Status status =
            decoder->feed(batch.stored.constData() + batch.begin(piece), batch.length(piece), sink);
        if (status == StreamDecoder::Status::Ok)
            status = decoder->finish(sink);
        if (status == StreamDecoder::Status::Failed)
            error = decoder->error();
    }
    result.settled = output.finish(error.isEmpty(), error);
    std::lock_guard<std::mutex> lock(jobs.sync.mutex);
    jobs.sync.outputClosed();
    jobs.budget.releaseBytes(allowance.granted());
    jobs.budget.releaseJob(cost);
    return result;
}

PieceResult finishEntryOnWorkerDroppingFailures(const BatchJobs &jobs, const DecodePlan &plan,
                                                const std::shared_ptr<const PieceBatch> &batch,
                                                qint64 charged, qint64 cost, EntryOutput &output,
                                                const PieceTally &pieces, qint64 contentSize)
{
    PieceResult result = decodeBatchJob(jobs, plan, batch, 0, charged);
    // Output past what a job may hold is held back piece by piece on the writing thread, as for a
    // longer entry, and not here: a worker holding it would hold up to a piece's held-back limit
    // each.
    if (result.overflowed)
        return result;
    if (!result.bytes.isEmpty())
        output.sink().write(result.bytes.constData(), result.bytes.size());
    result.bytes = QByteArray();
    PieceTally all = pieces;
    PieceTally decoded;
    for (const int piece : result.damaged)
        decoded.damaged.append(batch->placeOf(piece));
    decoded.written = result.decoded - int(result.damaged.size());
    all.add(decoded);
    result.settled = output.finishPieces(all, contentSize);
    std::lock_guard<std::mutex> lock(jobs.sync.mutex);
    jobs.sync.outputClosed();
    jobs.budget.releaseJob(cost + result.extraCost);
    return result;
}
