#pragma once

#include "archive/output/entryoutput.h"
#include "archive/pipeline/piecefailures.h"
#include "archive/pipeline/piecetally.h"

#include "decode/streamdecoder.h"

#include <QString>

// What became of one entry's content, gathered wherever its pieces were decoded, and how the
// pipeline's policy settles the entry's output by it.
struct ContentOutcome
{
    // FailTheEntry: the first failure in content order; the entry is then not kept.
    bool failed = false;
    QString error;
    // DropThePiece: what became of each piece.
    PieceTally pieces;

    // Takes in one piece, decoded (status Done or Stopped) or not: a failed piece is dropped and
    // tallied, or is the content's failure. @return false when the content failed by it.
    bool piece(PieceFailures failures, StreamDecoder::Status status, const DamagedPiece &place,
               const QString &why);
    // A content stored as it is, cut off inside its one piece, with failed pieces dropped: what
    // came of it went out as it came, so it counts as a piece written, its bytes as ended, and
    // the output keeps them.
    void cutOffStored(qint64 storedBytes);
    EntrySettled settle(EntryOutput &output, PieceFailures failures, qint64 contentSize) const;
};
