/*
 * Decodes batches of pieces on worker threads, either handing the bytes back or writing and
 * settling a whole entry on the worker. Decoding and file work run without the pipeline's lock;
 * the shared budget is touched under it. Each job's charge must go back exactly once, so the two
 * finishing functions release it after they settle the output. The variant that drops failed
 * pieces builds on decodeBatchJob and hands an overflowing result back unsettled.
 */
#include "archive/batchjob.h"

PieceResult decodeBatchJob(const BatchJobs &jobs, const DecodePlan &plan,
                           const std::shared_ptr<const PieceBatch> &batch, int firstPiece,
                           qint64 outputCap, qint64 charged)
{
    PieceResult result = decodePiecesInMemory(plan, *batch, outputCap, firstPiece, jobs.failures);
    result.first = firstPiece;
    // With 100 bytes charged and 130 produced, 30 more are taken; with 80 produced the result is
    // 0, not a refund.
    result.extraCost = qMax<qint64>(0, result.bytes.size() - charged);
    // When nothing was decoded, the piece at firstPiece is the one left to streaming and is
    // stepped over. From piece 4, three decoded pieces give 7, and none gives 5.
    const int next = firstPiece + result.decoded + (result.decoded == 0 ? 1 : 0);
    qint64 nextCap = 0;
    {
        std::lock_guard<std::mutex> lock(jobs.sync.mutex);
        if (result.extraCost > 0)
            jobs.budget.takeBytes(result.extraCost);
        // Learnt here rather than in archive order, so that the batches of the entry being read
        // are sized by what its own pieces give.
        if (result.decoded > 0)
            jobs.budget.decoded(batch->begin(firstPiece + result.decoded) -
                                    batch->begin(firstPiece),
                                result.bytes.size());
        // The piece's full size is unknown here, so the budget is told the smallest size that does
        // not fit. This comes before nextCap is read, so that the next job gets the updated cap.
        if (result.overflowed && result.decoded == 0)
            jobs.budget.outgrown(outputCap + 1);
        nextCap = jobs.budget.outputCap();
    }
    if (!result.overflowed)
        return result;
    result.streamNext = result.decoded == 0;
    // The job shares ownership of the batch, but its copy of jobs holds references, so the lock,
    // budget and pool must outlive it. It passes 0 as charged, which makes all its output extra
    // cost. Each further job starts at a later piece, so the chain ends.
    if (next < batch->count())
        result.rest = std::make_shared<std::future<PieceResult>>(
            jobs.pool.submitFirst([jobs, plan, batch, next, nextCap] {
                return decodeBatchJob(jobs, plan, batch, next, nextCap, 0);
            }));
    return result;
}

PieceResult finishEntryOnWorker(const BatchJobs &jobs, const DecodePlan &plan,
                                const PieceBatch &batch, qint64 outputCap, qint64 cost,
                                EntryOutput &output)
{
    PieceResult result = decodePiecesInMemory(plan, batch, outputCap);
    ByteSink &sink = output.sink();
    if (!result.bytes.isEmpty())
        sink.write(result.bytes.constData(), result.bytes.size());
    const qint64 produced = result.bytes.size();
    // Frees the decoded bytes before the remaining pieces are streamed, so that both are not held
    // at once.
    result.bytes = QByteArray();
    QString error = result.error;
    // What outgrew the cap is decoded straight into the file, piece by piece.
    for (int piece = result.decoded; error.isEmpty() && result.overflowed && piece < batch.count();
         ++piece) {
        const std::unique_ptr<StreamDecoder> decoder = makePieceDecoder(plan);
        StreamDecoder::Status status =
            decoder->feed(batch.stored.constData() + batch.begin(piece), batch.length(piece), sink);
        // finish is called after an Ok feed and no other status, and its own failure is caught by
        // the check below.
        if (status == StreamDecoder::Status::Ok)
            status = decoder->finish(sink);
        if (status == StreamDecoder::Status::Failed)
            error = decoder->error();
    }
    // The output is settled before the lock is taken, so that slow file work does not hold up the
    // other threads.
    result.settled = output.finish(error.isEmpty(), error);
    std::lock_guard<std::mutex> lock(jobs.sync.mutex);
    jobs.sync.outputClosed();
    // produced covers the pieces decoded in memory, so it can be compared with the whole stored
    // size just when none were streamed.
    if (result.decoded == batch.count())
        jobs.budget.decoded(batch.stored.size(), produced);
    jobs.budget.releaseJob(cost);
    return result;
}

PieceResult finishEntryOnWorkerDroppingFailures(const BatchJobs &jobs, const DecodePlan &plan,
                                                const std::shared_ptr<const PieceBatch> &batch,
                                                qint64 outputCap, qint64 charged, qint64 cost,
                                                EntryOutput &output, const PieceTally &pieces,
                                                qint64 contentSize)
{
    // On overflow the output is still open and both cost and extraCost are still held in the
    // budget when the result is returned.
    PieceResult result = decodeBatchJob(jobs, plan, batch, 0, outputCap, charged);
    // Output past the cap is held back piece by piece on the writing thread, as for a longer
    // entry, and not here: a worker holding it would hold up to a piece's held-back limit each.
    if (result.overflowed)
        return result;
    if (!result.bytes.isEmpty())
        output.sink().write(result.bytes.constData(), result.bytes.size());
    result.bytes = QByteArray();
    PieceTally all = pieces;
    PieceTally decoded;
    for (const int piece : result.damaged)
        decoded.damaged.append(batch->placeOf(piece));
    // Damaged pieces are counted in decoded as well: 10 decoded with 2 damaged gives 8 written.
    decoded.written = result.decoded - int(result.damaged.size());
    all.add(decoded);
    result.settled = output.finishPieces(all, contentSize);
    std::lock_guard<std::mutex> lock(jobs.sync.mutex);
    jobs.sync.outputClosed();
    // decodeBatchJob took extraCost on top of the job's charge, so both go back together.
    jobs.budget.releaseJob(cost + result.extraCost);
    return result;
}
