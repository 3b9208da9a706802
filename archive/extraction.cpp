#include "archive/backupfile.h"

#include "archive/entryqueue.h"
#include "archive/filesink.h"
#include "archive/outputpath.h"
#include "decode/contentdecoder.h"
#include "decode/metadata.h"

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
        if (archive.jobs > 1 && walkMode != Mode::List)
            queue = std::make_unique<EntryQueue>(
                archive.jobs, [this](const QString &message) { file.reportError(message); });
    }

    bool run(const QDir &destination);
    WalkSummary summary;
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

    BackupFile &file;
    Mode mode;
    QByteArray block;

public:
    std::unique_ptr<EntryQueue> queue; // set when entries are decoded on worker threads
};

bool BackupFile::Walk::run(const QDir &destination)
{
    if (file.size() == 0)
        return true;
    if (!file.encrypted && file.compressionType == CompressionType::None)
        file.probeOptions();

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
        ++summary.entries;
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
    file.reportError(message);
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
            queue->reportCreateFailure(
                QStringLiteral("Error: Failed to create output file: %1 (Permissions?). Skipping.")
                    .arg(outputPath));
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
    const bool decompress =
        !isMetadataFile(header.name) && file.compressionType != CompressionType::None;
    if (file.encrypted && !file.password.isEmpty())
        return encryptedContentPlan(decompress, header.name, file.password, file.compressionType);
    return compressedContentPlan(decompress, header.name, file.compressionType);
}

bool BackupFile::Walk::handleEntry(const EntryHeader &header, const QString &outputPath)
{
    QString decodeError;
    if (mode == Mode::Test) {
        DiscardSink sink;
        if (!decodeInto(header, sink, decodeError))
            return false;
        if (!decodeError.isEmpty()) {
            ++summary.failed;
            file.reportError(QStringLiteral("Error processing file '%1': %2. Skipping.")
                                 .arg(header.name, decodeError));
        }
        return true;
    }

    QFile output(outputPath);
    if (outputPath.isEmpty() || !output.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        ++summary.failed;
        file.reportError(
            QStringLiteral("Error: Failed to create output file: %1 (Permissions?). Skipping.")
                .arg(outputPath));
        return skipContent(header.size);
    }

    FileSink sink(output);
    if (!decodeInto(header, sink, decodeError))
        return false;
    if (!decodeError.isEmpty()) {
        // The file stays, empty: nothing of a content that failed to decode is kept.
        output.resize(0);
        output.close();
        ++summary.failed;
        file.reportError(QStringLiteral("Error processing file '%1': %2. Skipping.")
                             .arg(header.name, decodeError));
        return true;
    }
    const bool written = sink.flush();
    output.close(); // a full disk often shows only when the file is flushed or closed
    if (!written || output.error() != QFileDevice::NoError) {
        ++summary.failed;
        file.reportError(
            QStringLiteral("Error: Failed to write to destination file: %1 (Disk full?). Skipping.")
                .arg(outputPath));
    }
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

bool BackupFile::extractAll(QDir destination)
{
    Walk walk(*this, Walk::Mode::Extract);
    return walk.run(destination);
}

bool BackupFile::testAll(WalkSummary *summary)
{
    Walk walk(*this, Walk::Mode::Test);
    const bool reachedEnd = walk.run(QDir());
    if (summary) {
        *summary = walk.summary;
        if (walk.queue)
            summary->failed += walk.queue->failedEntries();
    }
    return reachedEnd;
}

bool BackupFile::listEntries(const std::function<void(const EntryHeader &)> &visit)
{
    Walk walk(*this, Walk::Mode::List);
    walk.visit = visit;
    return walk.run(QDir());
}
