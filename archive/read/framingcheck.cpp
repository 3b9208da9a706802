/*
 * Tests a content's layout with a check picked by the plan's framing: segments are judged by
 * arithmetic on the size alone, chunks by hopping from one length field to the next, on the device
 * itself or, for a stream, on a peeked copy that leaves the stream unconsumed.
 */
#include "archive/read/framingcheck.h"

#include "decode/aesdecryptor.h"

#include <QBuffer>
#include <QtEndian>

namespace {
constexpr int ChunkHeaderLength = 4;
// A stream is looked ahead of, not seeked: a content larger than this is taken as framed.
constexpr qint64 LookAheadLimit = qint64(16) << 20;

bool chunksFit(QIODevice &device, qint64 start, qint64 contentSize)
{
    qint64 offset = 0;
    while (offset < contentSize) {
        if (contentSize - offset < ChunkHeaderLength || !device.seek(start + offset))
            return false;
        char header[ChunkHeaderLength];
        if (device.read(header, ChunkHeaderLength) != ChunkHeaderLength)
            return false;
        const qint64 length = qFromBigEndian<quint32>(header);
        offset += ChunkHeaderLength;
        // Compared with what is left, so a chunk may end exactly where the content does: of 10
        // bytes, a length of 6 fits, 7 is refused, and 5 leaves one byte that cannot hold the next
        // length.
        if (length == 0 || length > contentSize - offset)
            return false;
        offset += length;
    }
    return true;
}

bool segmentsFit(qint64 contentSize)
{
    if (contentSize == 0)
        return true;
    // Every segment but the last is full; a full segment is a whole number of blocks after its IV.
    const qint64 last = contentSize % EncryptedSegmentSize == 0
                            ? EncryptedSegmentSize
                            : contentSize % EncryptedSegmentSize;
    // A content of 512080 bytes ends in a segment of 48, an IV and two blocks, and fits; one of
    // 512048 ends in a bare IV and does not.
    const qint64 ciphertext = last - AesIvLength;
    return ciphertext > 0 && ciphertext % AesIvLength == 0;
}
} // namespace

bool contentMatchesFraming(QIODevice &device, qint64 contentSize, const DecodePlan &plan)
{
    switch (plan.framing) {
    case DecodePlan::Framing::Stored:
        return true;
    case DecodePlan::Framing::Segmented:
        return segmentsFit(contentSize);
    case DecodePlan::Framing::Chunked:
        break;
    }
    if (device.isSequential()) {
        if (contentSize > LookAheadLimit)
            return true;
        QByteArray ahead = device.peek(contentSize);
        QBuffer content(&ahead);
        return ahead.size() == contentSize && content.open(QIODevice::ReadOnly) &&
               chunksFit(content, 0, contentSize);
    }
    const qint64 start = device.pos();
    const bool fits = chunksFit(device, start, contentSize);
    device.seek(start);
    return fits;
}
