/*
 * Passes stored bytes to the walker, which calls back begin, data and end for each piece; these
 * drive the piece decoder and record its result in content. A failure the walker returns ends in
 * walkFailed. done comes last, before the outcome is read.
 */
#include "archive/pipeline/inlinecontent.h"

using Status = StreamDecoder::Status;

InlineContent::InlineContent(const DecodePlan &plan, qint64 contentSize, PieceFailures policy,
                             ByteSink &out, QByteArray &heldBuffer)
    : failures(policy), walker(plan.framing, contentSize, EncryptedSegmentSize),
      piece(plan, policy, out, heldBuffer),
      lengthField(plan.framing == DecodePlan::Framing::Chunked ? 4 : 0),
      stored(plan.framing == DecodePlan::Framing::Stored)
{
}

InlineContent::~InlineContent() = default;

bool InlineContent::feed(const char *data, qint64 size)
{
    if (walker.feed(data, size, *this) != Status::Failed)
        return true;
    walkFailed();
    return false;
}

void InlineContent::finish()
{
    if (walker.finish(*this) == Status::Failed)
        walkFailed();
}

void InlineContent::done()
{
    // inPiece still set means end() never came, so the content was cut off inside this piece.
    if (inPiece && stored && failures == PieceFailures::DropThePiece)
        content.cutOffStored(pieceFed);
    inPiece = false;
}

// The framing broke, or, failing the entry, a piece failed.
void InlineContent::walkFailed()
{
    content.pieces.framingBroken = true;
    // An error that end() recorded for a piece stays; a failure in data() has recorded nothing
    // yet, so the walker's error is taken.
    if (!content.failed) {
        content.failed = true;
        content.error = walker.error();
    }
}

Status InlineContent::begin(qint64 length)
{
    // Index, offset and length, the length field included: after a chunk of 100 bytes, one of 50
    // gets 1, 104 and 54.
    current = {content.pieces.damaged.size() + content.pieces.written, started,
               lengthField + length};
    started += current.storedLength;
    pieceFed = 0;
    inPiece = true;
    piece.begin(length);
    return Status::Ok;
}

Status InlineContent::data(const char *bytes, qint64 size)
{
    pieceFed += size;
    const Status status = piece.feed(bytes, size);
    // A piece that failed is told at its end, when it is dropped.
    return failures == PieceFailures::DropThePiece && status == Status::Failed ? Status::Ok
                                                                               : status;
}

Status InlineContent::end()
{
    inPiece = false;
    content.pieces.ended += current.storedLength;
    const Status status = piece.finish();
    if (!content.piece(failures, status, current, piece.error()))
        return Status::Failed;
    // A dropped piece gives Ok here, so its failure does not end the walk.
    return status == Status::Stopped ? status : Status::Ok;
}
