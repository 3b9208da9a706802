#include "archive/backupfile.h"

#include "archive/entrypolicy.h"
#include "decode/framingwalker.h"

namespace {
constexpr int EntriesToTry = 3;
// The check decodes no more of a buffer than this: a wrong key shows within the first bytes of a
// compressed stream, and a bomb of a first chunk costs nothing.
constexpr qint64 OutputToCheck = 64 << 10;
constexpr qint64 ReadBlockSize = 64 << 10;

enum class Attempt
{
    Decrypted,
    Failed,
    NotTried
};

// Accepts the first bytes a buffer decodes to, then stops the decoder: so much decoded cleanly.
class BoundedSink : public ByteSink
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

// Decodes the first piece of one content, the framing walker finding it, and says what came of it.
class FirstPiece : public PieceHandler
{
public:
    explicit FirstPiece(const DecodePlan &decodePlan) : plan(decodePlan) {}

    StreamDecoder::Status begin(qint64) override
    {
        decoder = makePieceDecoder(plan);
        return StreamDecoder::Status::Ok;
    }
    StreamDecoder::Status data(const char *bytes, qint64 size) override
    {
        return settle(decoder->feed(bytes, size, sink));
    }
    StreamDecoder::Status end() override
    {
        const StreamDecoder::Status status = settle(decoder->finish(sink));
        if (status != StreamDecoder::Status::Failed)
            verdict = Attempt::Decrypted;
        return StreamDecoder::Status::Stopped; // one piece is enough
    }
    QString error() const override { return decoder->error(); }
    StreamDecoder::Failure failure() const override { return decoder->failure(); }

    Attempt verdict = Attempt::NotTried;

private:
    StreamDecoder::Status settle(StreamDecoder::Status status)
    {
        if (status == StreamDecoder::Status::Stopped) {
            verdict = Attempt::Decrypted;
        } else if (status == StreamDecoder::Status::Failed) {
            // A key that does not fit shows as bad padding or as a stream that does not parse;
            // input too short to hold a buffer says nothing about the password.
            const StreamDecoder::Failure kind = decoder->failure();
            verdict = kind == StreamDecoder::Failure::BadPadding ||
                              kind == StreamDecoder::Failure::Corrupt
                          ? Attempt::Failed
                          : Attempt::NotTried;
        }
        return status;
    }

    DecodePlan plan;
    std::unique_ptr<StreamDecoder> decoder;
    BoundedSink sink;
};
} // namespace

PasswordCheck BackupFile::checkPassword()
{
    if (!encrypted() || password().isEmpty())
        return PasswordCheck::Undecided;
    const std::optional<AesKey> key(std::in_place, password());
    const qint64 position = pos();
    int failures = 0;
    bool decrypted = false;
    QByteArray block(ReadBlockSize, '\0');
    if (seek(0)) {
        while (!atEnd() && failures < EntriesToTry && !decrypted) {
            EntryHeader header;
            if (!readEntryHeader(header) || header.endOfArchive)
                break;
            const qint64 contentStart = pos();
            if (header.size > size() - contentStart)
                break;
            const DecodePlan plan = decodePlanFor(header, options(), key);
            if (plan.key && header.size > 0) {
                FramingWalker walker(plan.framing, header.size, EncryptedSegmentSize);
                FirstPiece first(plan);
                StreamDecoder::Status status = StreamDecoder::Status::Ok;
                for (qint64 remaining = header.size;
                     remaining > 0 && status == StreamDecoder::Status::Ok;) {
                    const qint64 n = read(block.data(), qMin(remaining, ReadBlockSize));
                    if (n <= 0)
                        break;
                    remaining -= n;
                    status = walker.feed(block.constData(), n, first);
                }
                if (status == StreamDecoder::Status::Ok)
                    walker.finish(first);
                if (first.verdict == Attempt::Decrypted)
                    decrypted = true;
                else if (first.verdict == Attempt::Failed)
                    ++failures;
            }
            if (!seek(contentStart + header.size))
                break;
        }
    }
    seek(position);
    if (decrypted)
        return PasswordCheck::Correct;
    return failures > 0 ? PasswordCheck::Wrong : PasswordCheck::Undecided;
}
