#include "archive/read/backupfile.h"

#include "archive/run/entrypolicy.h"
#include "decode/chunkdecoder.h"

#include <QtEndian>

// The password check looks at the first encrypted buffer of the first encrypted entries and weighs
// what each one shows. A key that does not fit turns a buffer into random bytes, so the question
// for every buffer is how likely random bytes are to pass it:
//
// - A chunk's plaintext must be a compressed stream. Random bytes fail the stream's header and
//   first codes at once; a stream that decodes up to the output cap, or to its end with a good
//   padding and nothing after it, is strong evidence.
// - A segment of an uncompressed archive can hold anything, so only its padding speaks: random
//   bytes end in a valid PKCS#7 padding about once in 255 times, nearly always one of length 1 or
//   2. A padding of 4 bytes or more (a full segment has 16), or a plaintext that reads as text, is
//   strong evidence; a padding of 1 to 3 bytes on binary data is weak.
// - A buffer whose very layout is broken (a chunk length that does not fit, a ciphertext that is
//   not whole AES blocks) fails whatever the key, and says nothing.
//
// The verdict, over up to three buffers that said something:
// - Correct (the password is verified) on one strong buffer, or on three weak ones; a wrong key
//   passes that about once in 255^3 (6e-8) times.
// - Undecided when no buffer said anything, or when every one that did passed but fewer than
//   three, all weak, were there to try: too little to tell either way.
// - Wrong otherwise: some buffer failed and nothing strong passed.
// So damaged first entries are outweighed by one strong buffer after them, and three damaged ones
// look like a wrong password.
//
// Only the first bytes of a buffer are decoded (a few KiB of output, at most 1 MiB of a chunk's
// input, the first 4 KiB and the last two blocks of a segment): a bomb of a first chunk costs
// nothing, and memory stays at one decoder's.

namespace {
constexpr int BuffersToWeigh = 3;
constexpr int EntriesToLookAt = 16; // entries with an encrypted buffer, conclusive or not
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

enum class Evidence
{
    None,   // the buffer's layout is broken, or it could not be read
    Failed, // the key does not decode it
    Weak,   // decoded, but random bytes pass this once in 255
    Strong, // decoded in a way random bytes practically never do
};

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

    Evidence weigh(qint64 contentStart, qint64 contentSize, const DecodePlan &plan)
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

    Evidence firstChunk(qint64 contentSize, CompressionType type)
    {
        QByteArray header;
        if (contentSize < ChunkHeaderLength || !readAt(0, ChunkHeaderLength, header))
            return Evidence::None;
        const qint64 length = qFromBigEndian<quint32>(header.constData());
        if (length == 0 || length > contentSize - ChunkHeaderLength || !holdsWholeBlocks(length))
            return Evidence::None;
        const std::unique_ptr<StreamDecoder> decompressor = makeDecompressor(type);
        if (!decompressor)
            return Evidence::None;

        AesDecryptor decryptor(key);
        DecompressingSink decompressing(*decompressor);
        const qint64 toRead = qMin(length, ChunkInputToCheck);
        QByteArray block;
        StreamDecoder::Status status = StreamDecoder::Status::Ok;
        for (qint64 done = 0; done < toRead && status == StreamDecoder::Status::Ok;) {
            const qint64 n = qMin(toRead - done, ReadBlockSize);
            if (!readAt(ChunkHeaderLength + done, n, block))
                return Evidence::None;
            done += n;
            status = decryptor.feed(block.constData(), n, decompressing);
        }
        if (status == StreamDecoder::Status::Failed)
            return Evidence::None; // the cipher could not be set up
        if (decompressing.state == StreamDecoder::Status::Stopped)
            return Evidence::Strong;
        if (decompressing.state == StreamDecoder::Status::Failed)
            return Evidence::Failed;
        if (toRead < length)
            return Evidence::Strong; // a megabyte of stream that parses and is not done yet

        // The whole payload decrypted: its padding, then the stream's end.
        if (decryptor.finish(decompressing) == StreamDecoder::Status::Failed)
            return decryptor.failure() == StreamDecoder::Failure::BadPadding ? Evidence::Failed
                                                                             : Evidence::None;
        switch (decompressing.finish()) {
        case StreamDecoder::Status::Done:
        case StreamDecoder::Status::Stopped:
            return Evidence::Strong;
        case StreamDecoder::Status::Failed:
            return Evidence::Failed;
        case StreamDecoder::Status::Ok:
            break;
        }
        return Evidence::None;
    }

    Evidence firstSegment(qint64 contentSize)
    {
        const qint64 length = qMin(contentSize, EncryptedSegmentSize);
        if (!holdsWholeBlocks(length))
            return Evidence::None;

        QByteArray text;
        int padding;
        QByteArray bytes;
        if (length <= AesIvLength + SegmentPrefix + TwoBlocks) {
            if (!readAt(0, length, bytes))
                return Evidence::None;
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
                return Evidence::None;
            AesDecryptor head(key);
            ByteArraySink plain;
            if (head.feed(bytes.constData(), bytes.size(), plain) == StreamDecoder::Status::Failed)
                return Evidence::None;
            text = plain.bytes;
            if (!readAt(length - TwoBlocks, TwoBlocks, bytes))
                return Evidence::None;
            AesDecryptor tail(key);
            ByteArraySink last;
            if (tail.feed(bytes.constData(), bytes.size(), last) == StreamDecoder::Status::Failed ||
                tail.finish(last) == StreamDecoder::Status::Failed)
                return failed(tail);
            padding = BlockLength - last.bytes.size();
        }
        if (padding >= StrongPadding)
            return Evidence::Strong;
        if (text.size() >= TextSampleMinimum && looksLikeText(text))
            return Evidence::Strong;
        return Evidence::Weak;
    }

    static Evidence failed(const AesDecryptor &decryptor)
    {
        return decryptor.failure() == StreamDecoder::Failure::BadPadding ? Evidence::Failed
                                                                         : Evidence::None;
    }

    BackupFile &file;
    AesKey key;
    qint64 start = 0;
};
} // namespace

PasswordCheck BackupFile::checkPassword()
{
    if (!encrypted() || password().isEmpty())
        return PasswordCheck::Undecided;
    const AesKey key(password());
    const std::optional<AesKey> planKey(key);
    const qint64 position = pos();
    PasswordProbe probe(*this, key);
    int looked = 0;
    int weighed = 0;
    int failed = 0;
    int weak = 0;
    bool strong = false;
    if (seek(0)) {
        while (!atEnd() && looked < EntriesToLookAt && weighed < BuffersToWeigh && !strong) {
            EntryHeader header;
            if (!readEntryHeader(header) || header.endOfArchive)
                break;
            const qint64 contentStart = pos();
            if (header.size > size() - contentStart)
                break;
            const DecodePlan plan = decodePlanFor(header, options(), planKey);
            // A metadata-named file in a folder may be stored plain in an older archive: it is no
            // evidence either way.
            if (plan.key && header.size > 0 && !isMetadataFile(header.name)) {
                ++looked;
                switch (probe.weigh(contentStart, header.size, plan)) {
                case Evidence::None:
                    break;
                case Evidence::Failed:
                    ++weighed;
                    ++failed;
                    break;
                case Evidence::Weak:
                    ++weighed;
                    ++weak;
                    break;
                case Evidence::Strong:
                    ++weighed;
                    strong = true;
                    break;
                }
            }
            if (!seek(contentStart + header.size))
                break;
        }
    }
    seek(position);
    if (strong || weak >= BuffersToWeigh)
        return PasswordCheck::Correct;
    if (weighed == 0 || failed == 0)
        return PasswordCheck::Undecided;
    return PasswordCheck::Wrong;
}
