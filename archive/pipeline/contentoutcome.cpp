/*
 * Gathers the result of each piece of an entry's content, then closes the output by the tally when
 * failed pieces are dropped, or by the first error otherwise.
 */
#include "archive/pipeline/contentoutcome.h"

bool ContentOutcome::piece(PieceFailures failures, StreamDecoder::Status status,
                           const DamagedPiece &place, const QString &why)
{
    if (status != StreamDecoder::Status::Failed) {
        ++pieces.written;
        return true;
    }
    if (failures == PieceFailures::DropThePiece) {
        pieces.damaged.append(place);
        return true;
    }
    // Later failures leave the first error in place but still return false.
    if (!failed) {
        failed = true;
        error = why;
    }
    return false;
}

void ContentOutcome::cutOffStored(qint64 storedBytes)
{
    // With no stored bytes, no piece is counted as written.
    if (storedBytes <= 0)
        return;
    pieces.ended += storedBytes;
    ++pieces.written;
}

EntrySettled ContentOutcome::settle(EntryOutput &output, PieceFailures failures,
                                    qint64 contentSize) const
{
    if (failures == PieceFailures::DropThePiece)
        return output.finishPieces(pieces, contentSize);
    return output.finish(!failed, error);
}
