/*
 * Decodes consecutive pieces of a batch into one capped buffer, with a fresh decoder for each. The
 * output only ever holds whole pieces, since a piece that does not end in Done is cut off again.
 */
#include "archive/piecejob.h"

PieceResult decodePiecesInMemory(const DecodePlan &plan, const PieceBatch &batch, qint64 outputCap,
                                 int firstPiece, PieceFailures failures)
{
    PieceResult result;
    ByteArraySink sink(outputCap);
    for (; firstPiece + result.decoded < batch.count(); ++result.decoded) {
        // With firstPiece 2 and one piece decoded, this is piece 3.
        const int piece = firstPiece + result.decoded;
        const int before = sink.bytes.size();
        const std::unique_ptr<StreamDecoder> decoder = makePieceDecoder(plan);
        StreamDecoder::Status status =
            decoder->feed(batch.stored.constData() + batch.begin(piece), batch.length(piece), sink);
        if (status == StreamDecoder::Status::Ok)
            status = decoder->finish(sink);
        if (status == StreamDecoder::Status::Done)
            continue;
        // What the piece gave before it failed or overflowed is not part of the result.
        sink.bytes.truncate(before);
        if (status == StreamDecoder::Status::Failed && failures == PieceFailures::DropThePiece) {
            // The loop still counts a dropped piece in decoded, so the next index stays right.
            result.damaged.push_back(piece);
            continue;
        }
        // Anything but a failure here is taken as the sink having reached its cap.
        if (status == StreamDecoder::Status::Failed)
            result.error = decoder->error();
        else
            result.overflowed = true;
        break;
    }
    result.bytes = std::move(sink.bytes);
    return result;
}
