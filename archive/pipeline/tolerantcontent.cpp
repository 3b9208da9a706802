/*
 * Feeds one content's stored bytes to the framing walker, which calls back begin, data and end for
 * the pieces it finds. Those callbacks return Ok even when a piece fails to decode, so Failed from
 * the walker tells of the framing and not of a piece.
 */
#include "archive/pipeline/tolerantcontent.h"

using Status = StreamDecoder::Status;

TolerantContent::TolerantContent(const DecodePlan &decodePlan, qint64 contentSize, ByteSink &output,
                                 QByteArray &heldBuffer)
    : plan(decodePlan), walker(decodePlan.framing, contentSize, EncryptedSegmentSize), out(output),
      lengthField(decodePlan.framing == DecodePlan::Framing::Chunked ? 4 : 0), heldBytes(heldBuffer)
{
}

TolerantContent::~TolerantContent() = default;

bool TolerantContent::feed(const char *data, qint64 size)
{
    if (walker.feed(data, size, *this) != Status::Failed)
        return true;
    pieces.framingBroken = true;
    return false;
}

void TolerantContent::finish()
{
    if (walker.finish(*this) == Status::Failed)
        pieces.framingBroken = true;
}

Status TolerantContent::begin(qint64 length)
{
    // Pieces settled so far, damaged or written, give this one's index. With 4-byte length fields
    // and a first piece of 100 bytes, the second starts at 104.
    current = {pieces.damaged.size() + pieces.written, started, lengthField + length};
    started += current.storedLength;
    piece.emplace(plan, length, out, heldBytes);
    return Status::Ok;
}

Status TolerantContent::data(const char *bytes, qint64 size)
{
    piece->feed(bytes, size);
    return Status::Ok;
}

Status TolerantContent::end()
{
    pieces.ended += current.storedLength;
    if (piece->finish())
        ++pieces.written;
    else
        pieces.damaged.append(current);
    piece.reset();
    return Status::Ok;
}
