#include "archive/read/passwordprobe.h"

#include "archive/read/backupfile.h"
#include "decode/chunkdecoder.h"

#include <QtEndian>

namespace {
constexpr int BlockLength = 16;
// The last block and the one before it, to which it is chained.
constexpr int TwoBlocks = 2 * BlockLength;
constexpr int ChunkHeaderLength = 4;
constexpr qint64 OutputToCheck = 4 << 10;     // decompressed bytes of a chunk looked at
constexpr qint64 ChunkInputToCheck = 1 << 20; // a stream that still parses after this is real
constexpr qint64 SegmentPrefix = 4 << 10;     // ciphertext decrypted from a segment's start
constexpr qint64 ReadBlockSize = 64 << 10;
constexpr int StrongPadding = 4; // random bytes end in this much valid padding once in 2^32
constexpr int TextSampleMinimum = 32;

// Takes decoded bytes until the cap, then refuses them: so much decoded cleanly.
class CappedSink : public ByteSink
{
public:
    bool write(const char *, qint64 size) override
    {
        total += size;
        return total < OutputToCheck;
    }

private:
    qint64 total = 0;
};

// Hands decrypted bytes to the decompressor; refuses them once it has failed or stopped.
class DecompressingSink : public ByteSink
{
public:
    explicit DecompressingSink(StreamDecoder &next) : decompressor(next) {}
    bool write(const char *data, qint64 size) override
    {
        if (state == StreamDecoder::Status::Ok)
            state = decompressor.feed(data, size, capped);
        return state == StreamDecoder::Status::Ok;
    }
    StreamDecoder::Status finish()
    {
        if (state == StreamDecoder::Status::Ok)
            state = decompressor.finish(capped);
        return state;
    }

    StreamDecoder::Status state = StreamDecoder::Status::Ok;

private:
    StreamDecoder &decompressor;
    CappedSink capped;
};

bool holdsWholeBlocks(qint64 bufferLength)
{
    const qint64 ciphertext = bufferLength - AesIvLength;
    return ciphertext > 0 && ciphertext % BlockLength == 0;
}

// True when the bytes are text: tabs, line ends, printable ASCII and well-formed UTF-8 sequences
// (one cut off at the end of the sample counts). Random bytes pass this for 32 bytes about once in
// 2^34.
bool looksLikeText(const QByteArray &sample)
{
    const int size = sample.size();
    for (int i = 0; i < size;) {
        const quint8 c = quint8(sample[i]);
        if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c < 0x7f)) {
            ++i;
            continue;
        }
        int following;
        if (c >= 0xc2 && c <= 0xdf)
            following = 1;
        else if (c >= 0xe0 && c <= 0xef)
            following = 2;
        else if (c >= 0xf0 && c <= 0xf4)
            following = 3;
        else
            return false;
        for (int k = 1; k <= following; ++k) {
            if (i + k >= size)
                return true;
            if ((quint8(sample[i + k]) & 0xc0) != 0x80)
                return false;
        }
        i += following + 1;
    }
    return true;
}

// Weighs the first buffer of one content; reads from the archive, the caller restores the
// position.
class PasswordProbe
{
public:
    PasswordProbe(BackupFile &archive, const AesKey &cipherKey) : file(archive), key(cipherKey) {}

    KeyEvidence weigh(qint64 contentStart, qint64 contentSize, const DecodePlan &plan)
    {
        start = contentStart;
        return plan.framing == DecodePlan::Framing::Chunked ? firstChunk(contentSize, plan.type)
                                                            : firstSegment(contentSize);
    }

private:
    bool readAt(qint64 offset, qint64 length, QByteArray &bytes)
    {
        if (!file.seek(start + offset))
            return false;
        bytes = file.read(length);
        return bytes.size() == length;
    }

    KeyEvidence firstChunk(qint64 contentSize, CompressionType type)
    {
        QByteArray header;
        if (contentSize < ChunkHeaderLength || !readAt(0, ChunkHeaderLength, header))
            return KeyEvidence::None;
        const qint64 length = qFromBigEndian<quint32>(header.constData());
        if (length == 0 || length > contentSize - ChunkHeaderLength || !holdsWholeBlocks(length))
            return KeyEvidence::None;
        const std::unique_ptr<StreamDecoder> decompressor = makeDecompressor(type);
        if (!decompressor)
            return KeyEvidence::None;

        AesDecryptor decryptor(key);
        DecompressingSink decompressing(*decompressor);
        const qint64 toRead = qMin(length, ChunkInputToCheck);
        QByteArray block;
        StreamDecoder::Status status = StreamDecoder::Status::Ok;
        for (qint64 done = 0; done < toRead && status == StreamDecoder::Status::Ok;) {
            const qint64 n = qMin(toRead - done, ReadBlockSize);
            if (!readAt(ChunkHeaderLength + done, n, block))
                return KeyEvidence::None;
            done += n;
            status = decryptor.feed(block.constData(), n, decompressing);
        }
        if (status == StreamDecoder::Status::Failed)
            return KeyEvidence::None; // the cipher could not be set up
        if (decompressing.state == StreamDecoder::Status::Stopped)
            return KeyEvidence::Strong;
        if (decompressing.state == StreamDecoder::Status::Failed)
            return KeyEvidence::Failed;
        if (toRead < length)
            return KeyEvidence::Strong; // a megabyte of stream that parses and is not done yet

        // The whole payload decrypted: its padding, then the stream's end.
        if (decryptor.finish(decompressing) == StreamDecoder::Status::Failed)
            return decryptor.failure() == StreamDecoder::Failure::BadPadding ? KeyEvidence::Failed
                                                                             : KeyEvidence::None;
        switch (decompressing.finish()) {
        case StreamDecoder::Status::Done:
        case StreamDecoder::Status::Stopped:
            return KeyEvidence::Strong;
        case StreamDecoder::Status::Failed:
            return KeyEvidence::Failed;
        case StreamDecoder::Status::Ok:
            break;
        }
        return KeyEvidence::None;
    }

    KeyEvidence firstSegment(qint64 contentSize)
    {
        const qint64 length = qMin(contentSize, EncryptedSegmentSize);
        if (!holdsWholeBlocks(length))
            return KeyEvidence::None;

        QByteArray text;
        int padding;
        QByteArray bytes;
        if (length <= AesIvLength + SegmentPrefix + TwoBlocks) {
            if (!readAt(0, length, bytes))
                return KeyEvidence::None;
            AesDecryptor decryptor(key);
            ByteArraySink plain;
            if (decryptor.feed(bytes.constData(), length, plain) == StreamDecoder::Status::Failed ||
                decryptor.finish(plain) == StreamDecoder::Status::Failed)
                return failed(decryptor);
            text = plain.bytes;
            padding = int(length - AesIvLength - plain.bytes.size());
        } else {
            // The start for a look at the plaintext; the last block, chained to the one before it,
            // for the padding.
            if (!readAt(0, AesIvLength + SegmentPrefix, bytes))
                return KeyEvidence::None;
            AesDecryptor head(key);
            ByteArraySink plain;
            if (head.feed(bytes.constData(), bytes.size(), plain) == StreamDecoder::Status::Failed)
                return KeyEvidence::None;
            text = plain.bytes;
            if (!readAt(length - TwoBlocks, TwoBlocks, bytes))
                return KeyEvidence::None;
            AesDecryptor tail(key);
            ByteArraySink last;
            if (tail.feed(bytes.constData(), bytes.size(), last) == StreamDecoder::Status::Failed ||
                tail.finish(last) == StreamDecoder::Status::Failed)
                return failed(tail);
            padding = BlockLength - last.bytes.size();
        }
        if (padding >= StrongPadding)
            return KeyEvidence::Strong;
        if (text.size() >= TextSampleMinimum && looksLikeText(text))
            return KeyEvidence::Strong;
        return KeyEvidence::Weak;
    }

    static KeyEvidence failed(const AesDecryptor &decryptor)
    {
        return decryptor.failure() == StreamDecoder::Failure::BadPadding ? KeyEvidence::Failed
                                                                         : KeyEvidence::None;
    }

    BackupFile &file;
    AesKey key;
    qint64 start = 0;
};
} // namespace

KeyEvidence weighFirstBuffer(BackupFile &archive, const AesKey &key, qint64 contentStart,
                             qint64 contentSize, const DecodePlan &plan)
{
    return PasswordProbe(archive, key).weigh(contentStart, contentSize, plan);
}
