/*
 * Walks the archive from its first entry header and narrows a set of readings, held as bits, until
 * one is left or none fits. inferOptions notes where each content starts and hands that span to a
 * Judge, which tries the chunk layout and, with a key, the segment layout, and answers with a
 * mask. The masks are intersected, so a reading survives only if each judged content fits it. One
 * Judge serves the whole walk because it carries the budget of pieces, and it moves the file's
 * position as it reads.
 */
#include "archive/read/optionsinference.h"

#include "archive/read/backupfile.h"
#include "archive/run/entrypolicy.h"
#include "decode/contentdecoder.h"

#include <QtEndian>

namespace {
constexpr int HeadersToRead = 64;
constexpr int ContentsToJudge = 16;
constexpr int PiecesPerContent = 256;
constexpr int PiecesInAll = 1024;
constexpr int ChunkHeaderLength = 4;
constexpr int BlockLength = AesIvLength;
constexpr int PieceHead = 2 * BlockLength; // an IV and one block

// The readings a content may fit, as bits.
enum Reading : unsigned
{
    ZlibChunks = 1,
    Bzip2Chunks = 2,
    EncryptedZlibChunks = 4,
    EncryptedBzip2Chunks = 8,
    EncryptedSegments = 16,
};

// The codec whose signature the bytes begin with, as the chunk reading of that codec; 0 for none.
unsigned codecOf(const QByteArray &bytes, unsigned zlib, unsigned bzip2)
{
    if (bytes.size() < 2)
        return 0;
    const quint8 first = quint8(bytes[0]);
    const quint8 second = quint8(bytes[1]);
    // The gzip magic must be followed by method 8, deflate. A zlib header such as 78 9c falls to
    // the next test: 0x789c is 30876, or 31 * 996.
    if (first == 0x1f && second == 0x8b)
        return bytes.size() >= 3 && quint8(bytes[2]) == 8 ? zlib : 0;
    // Deflate, a window of at most 32 KiB, and the header's check bits.
    if ((first & 0x0f) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0)
        return zlib;
    if (bytes.size() >= 4 && bytes.startsWith("BZh") && bytes[3] >= '1' && bytes[3] <= '9')
        return bzip2;
    return 0;
}

class Judge
{
public:
    Judge(BackupFile &archive, const std::optional<AesKey> &cipherKey)
        : file(archive), key(cipherKey)
    {
    }

    // The readings the content at start fits, judged from as many pieces as the budget allows.
    unsigned content(qint64 start, qint64 size)
    {
        unsigned readings = chunks(start, size);
        if (key && segments(start, size))
            readings |= EncryptedSegments;
        return readings;
    }

private:
    bool readAt(qint64 offset, char *data, qint64 length)
    {
        return file.seek(offset) && file.read(data, length) == length;
    }

    unsigned chunkReadings(const QByteArray &head, qint64 length) const
    {
        unsigned readings = codecOf(head, ZlibChunks, Bzip2Chunks);
        // An encrypted payload is an IV and at least one whole block; head then holds 32 bytes,
        // just enough to decrypt the first block and see a signature.
        if (key && length >= PieceHead && (length - AesIvLength) % BlockLength == 0)
            readings |= codecOf(decryptBlocks(*key, head.left(AesIvLength), head.mid(AesIvLength)),
                                EncryptedZlibChunks, EncryptedBzip2Chunks);
        return readings;
    }

    unsigned chunks(qint64 start, qint64 size)
    {
        // Starts with every chunk reading, and each piece strikes out those it does not show;
        // without a key chunkReadings never sets the encrypted bits, so the first piece drops
        // them.
        unsigned readings = ZlibChunks | Bzip2Chunks | EncryptedZlibChunks | EncryptedBzip2Chunks;
        qint64 offset = 0;
        for (int pieces = 0; offset < size && pieces < PiecesPerContent; ++pieces) {
            // Running out of pieces is no evidence against the content: what the earlier pieces
            // have shown stands.
            if (piecesLeft == 0)
                break;
            --piecesLeft;
            char header[ChunkHeaderLength];
            if (size - offset < ChunkHeaderLength ||
                !readAt(start + offset, header, ChunkHeaderLength))
                return 0;
            offset += ChunkHeaderLength;
            const qint64 length = qFromBigEndian<quint32>(header);
            if (length == 0 || length > size - offset)
                return 0;
            QByteArray head(int(qMin<qint64>(length, PieceHead)), Qt::Uninitialized);
            if (!readAt(start + offset, head.data(), head.size()))
                return 0;
            readings &= chunkReadings(head, length);
            if (readings == 0)
                return 0;
            offset += length;
        }
        return readings;
    }

    // Every segment but the last is full; each is an IV and whole blocks, and its last block,
    // decrypted after the one before it, ends in a PKCS#7 padding.
    bool segments(qint64 start, qint64 size)
    {
        for (qint64 offset = 0; offset < size && piecesLeft > 0; offset += EncryptedSegmentSize) {
            --piecesLeft;
            const qint64 length = qMin(size - offset, EncryptedSegmentSize);
            if (length < PieceHead || (length - AesIvLength) % BlockLength != 0)
                return false;
            QByteArray tail(PieceHead, Qt::Uninitialized);
            // These 32 bytes are two blocks, the first serving as the IV of the second; in a
            // segment of just 32 bytes it is the segment's own IV.
            if (!readAt(start + offset + length - PieceHead, tail.data(), PieceHead))
                return false;
            const QByteArray plain =
                decryptBlocks(*key, tail.left(BlockLength), tail.mid(BlockLength));
            // An empty result counts as padding 0 and is refused below. The cast keeps a byte such
            // as 0xf0 at 240 rather than negative.
            const int padding = plain.isEmpty() ? 0 : quint8(plain.back());
            if (padding < 1 || padding > BlockLength)
                return false;
            // With a padding of 3, the bytes at 13, 14 and 15 must all be 3.
            for (int i = BlockLength - padding; i < BlockLength; ++i)
                if (quint8(plain[i]) != padding)
                    return false;
        }
        return true;
    }

public:
    bool spent() const { return piecesLeft == 0; }

private:
    BackupFile &file;
    const std::optional<AesKey> &key;
    // One budget for the whole archive, never refilled: chunks and segments both draw on it, and
    // inferOptions stops once it is spent.
    int piecesLeft = PiecesInAll;
};
} // namespace

std::optional<ArchiveOptions> inferOptions(BackupFile &file, const std::optional<AesKey> &key)
{
    if (!file.seek(0))
        return std::nullopt;
    Judge judge(file, key);
    unsigned readings = ZlibChunks | Bzip2Chunks;
    if (key)
        readings |= EncryptedZlibChunks | EncryptedBzip2Chunks | EncryptedSegments;
    int judged = 0;
    for (int headers = 0;
         headers < HeadersToRead && judged < ContentsToJudge && readings != 0 && !judge.spent();
         ++headers) {
        EntryHeader header;
        if (file.atEnd() || !file.readEntryHeader(header) || header.endOfArchive)
            break;
        const qint64 start = file.pos();
        if (header.size > file.size() - start)
            break;
        if (header.size > 0 && !isMetadataFile(header.name.trimmed())) {
            // Zlib chunks in one entry (1) and bzip2 chunks in another (2) leave 0, which ends the
            // loop with nothing inferred.
            readings &= judge.content(start, header.size);
            ++judged;
        }
        // Judging leaves the position somewhere inside the content, so the next header is found
        // from start.
        if (!file.seek(start + header.size))
            break;
    }

    ArchiveOptions options;
    // With no content judged, readings still holds its starting bits, which are evidence of
    // nothing, so 0 is used to reach the default.
    switch (judged > 0 ? readings : 0) {
    case ZlibChunks:
        options.compressionType = CompressionType::Zlib;
        break;
    case Bzip2Chunks:
        options.compressionType = CompressionType::Bzip2;
        break;
    case EncryptedZlibChunks:
        options.encrypted = true;
        options.compressionType = CompressionType::Zlib;
        break;
    case EncryptedBzip2Chunks:
        options.encrypted = true;
        options.compressionType = CompressionType::Bzip2;
        break;
    case EncryptedSegments:
        options.encrypted = true;
        break;
    default: // nothing fits, or more than one reading does
        return std::nullopt;
    }
    options.inferred = true;
    return options;
}
