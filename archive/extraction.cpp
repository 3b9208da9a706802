#include "archive/backupfile.h"

#include "archive/entrypolicy.h"
#include "archive/entryqueue.h"
#include "archive/filesink.h"
#include "archive/messages.h"
#include "archive/outputpath.h"
#include "decode/contentdecoder.h"

namespace {
// Content is read, decoded and written in blocks of this size, whatever the entry's size.
constexpr qint64 ReadBlockSize = 1 << 20;
} // namespace

// One walk through the entries, extracting them or only decoding them. Failures come in two
// grades: one that spoils a single entry is reported and the walk goes on with the next; one that
// spoils the walk is reported and ends it.
class BackupFile::Walk
{
public:
    enum class Mode
    {
        Extract,
        Test,
        List
    };

    Walk(BackupFile &archive, Mode walkMode)
        : file(archive), mode(walkMode), block(ReadBlockSize, '\0')
    {
        if (archive.encrypted() && !archive.password().isEmpty())
            key.emplace(archive.password());
        if (archive.jobs() > 1 && walkMode != Mode::List)
            queue = std::make_unique<EntryQueue>(
                archive.jobs(), [this](const QString &message) { file.reportError(message); });
    }

    bool run(const QDir &destination);
    // What the walk came to, once run.
    WalkOutcome finish(bool reachedEnd);
    WalkOutcome outcome;
    std::function<void(const EntryHeader &)> visit;

private:
    // @return false when the content could not be read whole: the walk is broken.
    bool handleEntry(const EntryHeader &header, const QString &outputPath);
    bool decodeInto(const EntryHeader &header, ByteSink &sink, QString &decodeError);
    bool queueEntry(const EntryHeader &header, const QString &outputPath);
    bool skipContent(qint64 size);
    // Reports a failure that ends the walk, after everything before it.
    void reportBroken(const QString &message);
    void reportTruncated(const EntryHeader &header);
    DecodePlan planFor(const EntryHeader &header) const;

    void skip(const EntryHeader &header, const QString &outputPath, SkipReason reason,
              const QString &detail = QString());

    BackupFile &file;
    Mode mode;
    QByteArray block;
    std::optional<AesKey> key; // derived once for the whole walk

public:
    std::unique_ptr<EntryQueue> queue; // set when entries are decoded on worker threads
};

bool BackupFile::Walk::run(const QDir &destination)
{
    if (file.size() == 0)
        return true;
    if (!key && file.encrypted() && !file.password().isEmpty())
        key.emplace(file.password());

    while (!file.atEnd()) {
        EntryHeader header;
        if (!file.readEntryHeader(header)) {
            reportBroken(QStringLiteral(
                "Failed to read file header. The backup file might be corrupted or truncated."));
            return false;
        }
        if (header.endOfArchive) {
            if (queue)
                queue->finishAll();
            return true;
        }
        ++outcome.entries;
        if (mode == Mode::List) {
            if (header.size > file.size() - file.pos()) {
                reportTruncated(header);
                return false;
            }
            visit(header);
            file.seek(file.pos() + header.size);
            continue;
        }
        const QString outputPath = mode == Mode::Extract
                                       ? buildOutputPath(destination, header.name, header.prefix)
                                       : QString();
        // The sizes are known up front, so a content cut short is found before anything of it is
        // written.
        const bool handled =
            header.size <= file.size() - file.pos() &&
            (queue ? queueEntry(header, outputPath) : handleEntry(header, outputPath));
        if (!handled) {
            reportTruncated(header);
            return false;
        }
    }
    reportBroken(QStringLiteral("Unexpected end of backup file archive."));
    return false;
}

void BackupFile::Walk::reportBroken(const QString &message)
{
    if (queue)
        queue->finishAll();
    outcome.brokenMessage = message;
    file.reportError(message);
}

void BackupFile::Walk::skip(const EntryHeader &header, const QString &outputPath, SkipReason reason,
                            const QString &detail)
{
    outcome.skipped.append({header.name, outputPath, reason, detail});
    file.reportError(skipMessage(outcome.skipped.last()));
}

WalkOutcome BackupFile::Walk::finish(bool reachedEnd)
{
    outcome.reachedEnd = reachedEnd;
    if (queue)
        outcome.skipped += queue->takeSkipped();
    return outcome;
}

bool BackupFile::Walk::queueEntry(const EntryHeader &header, const QString &outputPath)
{
    std::unique_ptr<QFile> output;
    if (mode == Mode::Extract) {
        // A later entry of the same path overwrites an earlier one: let the earlier one finish.
        if (queue->writesTo(outputPath))
            queue->finishAll();
        output = std::make_unique<QFile>(outputPath);
        if (outputPath.isEmpty() || !output->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            queue->reportCreateFailure({header.name, outputPath, SkipReason::CannotCreate, {}});
            return skipContent(header.size);
        }
    }
    const DecodePlan plan = planFor(header);
    EntryQueue::Entry &entry = queue->push(header, std::move(output), outputPath, plan);
    FramingWalker walker(plan.framing, header.size, EncryptedSegmentSize);
    bool walking = true;
    qint64 remaining = header.size;
    while (remaining > 0) {
        const qint64 n = file.read(block.data(), qMin(remaining, ReadBlockSize));
        if (n <= 0) {
            queue->abandon(entry);
            return false;
        }
        remaining -= n;
        if (walking && walker.feed(block.constData(), n, queue->pieces(entry)) ==
                           StreamDecoder::Status::Failed)
            walking = false;
    }
    if (walking && walker.finish(queue->pieces(entry)) == StreamDecoder::Status::Failed)
        walking = false;
    if (!walking)
        queue->framingFailed(entry, walker.error());
    queue->contentDone(entry);
    return true;
}

void BackupFile::Walk::reportTruncated(const EntryHeader &header)
{
    reportBroken(QStringLiteral(
                     "Fatal: Failed to read content data for file: %1. Archive might be truncated.")
                     .arg(header.name));
}

DecodePlan BackupFile::Walk::planFor(const EntryHeader &header) const
{
    return decodePlanFor(header, file.options(), key);
}

bool BackupFile::Walk::handleEntry(const EntryHeader &header, const QString &outputPath)
{
    QString decodeError;
    if (mode == Mode::Test) {
        DiscardSink sink;
        if (!decodeInto(header, sink, decodeError))
            return false;
        if (!decodeError.isEmpty())
            skip(header, QString(), SkipReason::CannotDecode, decodeError);
        return true;
    }

    QFile output(outputPath);
    if (outputPath.isEmpty() || !output.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        skip(header, outputPath, SkipReason::CannotCreate);
        return skipContent(header.size);
    }

    FileSink sink(output);
    if (!decodeInto(header, sink, decodeError))
        return false;
    if (!decodeError.isEmpty()) {
        // The file stays, empty: nothing of a content that failed to decode is kept.
        output.resize(0);
        output.close();
        skip(header, outputPath, SkipReason::CannotDecode, decodeError);
        return true;
    }
    const bool written = sink.flush();
    output.close(); // a full disk often shows only when the file is flushed or closed
    if (!written || output.error() != QFileDevice::NoError)
        skip(header, outputPath, SkipReason::CannotWrite);
    return true;
}

bool BackupFile::Walk::decodeInto(const EntryHeader &header, ByteSink &sink, QString &decodeError)
{
    ContentDecoder decoder(planFor(header), header.size);
    bool decoding = true;
    qint64 remaining = header.size;
    while (remaining > 0) {
        const qint64 n = file.read(block.data(), qMin(remaining, ReadBlockSize));
        if (n <= 0)
            return false;
        remaining -= n;
        // After a decoding failure the rest of the content is still read, to reach the next header.
        if (decoding && decoder.feed(block.constData(), n, sink) == StreamDecoder::Status::Failed)
            decoding = false;
    }
    if (decoding && decoder.finish(sink) == StreamDecoder::Status::Failed)
        decoding = false;
    if (!decoding)
        decodeError = decoder.error();
    return true;
}

bool BackupFile::Walk::skipContent(qint64 size)
{
    while (size > 0) {
        const qint64 n = file.read(block.data(), qMin(size, ReadBlockSize));
        if (n <= 0)
            return false;
        size -= n;
    }
    return true;
}

WalkOutcome BackupFile::extractEntries(const QDir &destination)
{
    Walk walk(*this, Walk::Mode::Extract);
    return walk.finish(walk.run(destination));
}

WalkOutcome BackupFile::testEntries()
{
    Walk walk(*this, Walk::Mode::Test);
    return walk.finish(walk.run(QDir()));
}

WalkOutcome BackupFile::listEntryHeaders(const std::function<void(const EntryHeader &)> &visit)
{
    Walk walk(*this, Walk::Mode::List);
    walk.visit = visit;
    return walk.finish(walk.run(QDir()));
}

// The walks of an extraction session take the options it has read once; called alone, an archive
// whose options were never set learns them first.
void BackupFile::learnOptionsIfUnset()
{
    if (size() > 0 && !encrypted() && compressionType() == CompressionType::None)
        probeOptions();
}

bool BackupFile::extractAll(QDir destination)
{
    learnOptionsIfUnset();
    return extractEntries(destination).reachedEnd;
}

bool BackupFile::testAll(WalkSummary *summary)
{
    learnOptionsIfUnset();
    const WalkOutcome outcome = testEntries();
    if (summary)
        *summary = {outcome.entries, int(outcome.skipped.size())};
    return outcome.reachedEnd;
}

bool BackupFile::listEntries(const std::function<void(const EntryHeader &)> &visit)
{
    learnOptionsIfUnset();
    return listEntryHeaders(visit).reachedEnd;
}
