/*
 * Cuts a content into pieces by counting bytes against its recorded size, and reports each piece
 * to a PieceHandler as begin, data and end. Position and partial header are kept between feeds, so
 * input may be split anywhere. The first status other than Ok sticks, and finish has to be called
 * last to notice a content that is too short.
 */
#include "decode/framingwalker.h"

#include <QtEndian>

namespace {
constexpr int ChunkHeaderLength = 4;
}

using Status = StreamDecoder::Status;

FramingWalker::FramingWalker(Framing kind, qint64 size, qint64 segment)
    : framing(kind), contentSize(size), segmentSize(segment)
{
}

Status FramingWalker::fail(StreamDecoder::Failure kind, const QString &message)
{
    failureKind = kind;
    errorText = message;
    return state = Status::Failed;
}

// Takes a handler's failure or stop over into state; any other status leaves the walker going on.
Status FramingWalker::checked(Status status, PieceHandler &handler)
{
    if (status == Status::Failed)
        return fail(handler.failure(), handler.error());
    if (status == Status::Stopped)
        state = status;
    return state;
}

Status FramingWalker::readChunkHeader(const char *&data, qint64 &size, PieceHandler &handler)
{
    // Tested before the first header byte: with 10 bytes recorded and 8 consumed, the 2 left
    // cannot hold a header.
    if (chunkHeader.isEmpty() && contentSize - consumed < ChunkHeaderLength)
        return fail(StreamDecoder::Failure::Framing, QStringLiteral("Incomplete chunk header"));
    // A header may arrive split: with 3 bytes held, 1 more is taken. data and size are references,
    // so the caller's loop goes on behind it.
    const qint64 take = qMin<qint64>(ChunkHeaderLength - chunkHeader.size(), size);
    chunkHeader.append(data, int(take));
    data += take;
    size -= take;
    consumed += take;
    if (chunkHeader.size() < ChunkHeaderLength)
        return state;
    // Bytes 00 00 01 00 give 256, which fits a content of 260 bytes exactly, 4 being consumed.
    const quint32 length = qFromBigEndian<quint32>(chunkHeader.constData());
    chunkHeader.clear();
    // Both sides are 64-bit, so no length can wrap around.
    if (length == 0 || qint64(length) > contentSize - consumed)
        return fail(StreamDecoder::Failure::Framing, QStringLiteral("Invalid chunk size"));
    inPiece = true;
    pieceRemaining = length;
    return checked(handler.begin(length), handler);
}

Status FramingWalker::feed(const char *data, qint64 size, PieceHandler &handler)
{
    while (state == Status::Ok && size > 0) {
        if (consumed >= contentSize)
            return fail(StreamDecoder::Failure::Framing,
                        QStringLiteral("Content longer than its recorded size"));
        if (!inPiece) {
            if (framing == Framing::Chunked) {
                // The result can be ignored, as the loop tests state.
                readChunkHeader(data, size, handler);
                continue;
            }
            inPiece = true;
            // A segmented content of 1000000 bytes gives pieces of 512032 and 487968 when
            // segmentSize is 512032.
            pieceRemaining = framing == Framing::Stored ? contentSize
                                                        : qMin(contentSize - consumed, segmentSize);
            if (checked(handler.begin(pieceRemaining), handler) != Status::Ok)
                break;
        }
        const qint64 take = qMin(size, pieceRemaining);
        const Status status = handler.data(data, take);
        data += take;
        size -= take;
        consumed += take;
        pieceRemaining -= take;
        if (checked(status, handler) != Status::Ok)
            break;
        // The piece ends with its last byte, not at the next feed, so finish has no piece left to
        // close.
        if (pieceRemaining == 0) {
            inPiece = false;
            checked(handler.end(), handler);
        }
    }
    return state;
}

Status FramingWalker::finish(PieceHandler &)
{
    if (state != Status::Ok)
        return state;
    // An empty content recorded as 0 bytes passes, without any call to the handler.
    if (consumed < contentSize || !chunkHeader.isEmpty() || inPiece)
        return fail(StreamDecoder::Failure::Framing,
                    QStringLiteral("Content shorter than its recorded size"));
    return state = Status::Done;
}
