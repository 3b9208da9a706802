/*
 * Reads an archive from a file or another device through one counting reader, which hands the size
 * of what it got to countRead for the position and the progress. Size, position and end are
 * answered in two ways: a seekable device is asked directly, while a stream has size -1 and a
 * position worked out from the count. Messages leave through report, as signals first and then to
 * the listener.
 */
#include "archive/read/backupfile.h"

#include "archive/read/countingdevice.h"
#include "archive/read/headerfield.h"

#include <QDateTime>
#include <QFile>

BackupFile::BackupFile(const QString &fileName, const QString &password)
    : BackupFile(std::make_unique<QFile>(fileName), password)
{
}

// source is declared before reader, which reads through it, so it is built first and destroyed
// last.
BackupFile::BackupFile(std::unique_ptr<QIODevice> device, const QString &password)
    : source(std::move(device)), sourceFile(qobject_cast<QFile *>(source.get())),
      reader(std::make_unique<CountingDevice>(*source, [this](qint64 got) { countRead(got); })),
      marker(EntryHeaderLength, '\0'), archivePassword(password)
{
}

BackupFile::~BackupFile() = default;

bool BackupFile::open()
{
    if (reader->isOpen())
        return true;
    // The counting device buffers: one buffer is enough.
    if (!source->isOpen() && !source->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    return reader->open(QIODevice::ReadOnly);
}

void BackupFile::close()
{
    reader->close();
    source->close();
}

bool BackupFile::isOpen() const
{
    return reader->isOpen();
}

QString BackupFile::fileName() const
{
    return sourceFile ? sourceFile->fileName() : QString();
}

QIODevice &BackupFile::device()
{
    return *reader;
}

qint64 BackupFile::size() const
{
    return streamed() ? -1 : reader->size();
}

bool BackupFile::streamed() const
{
    return reader->isSequential();
}

bool BackupFile::holds(qint64 count) const
{
    // At position 900 of 1000, a count of 100 is held and 101 is not.
    return streamed() || count <= size() - pos();
}

bool BackupFile::atArchiveEnd()
{
    char next;
    // Peeking leaves the byte to be read later; an error (-1) counts as the end, as 0 does.
    return streamed() ? reader->peek(&next, 1) <= 0 : pos() == size();
}

qint64 BackupFile::pos() const
{
    // A stream has no position of its own (Qt gives 0): what was read from it, less what the
    // buffer holds still, is how far the archive has been read.
    return streamed() ? readCount - reader->bytesAvailable() : reader->pos();
}

bool BackupFile::seek(qint64 position)
{
    return reader->seek(position);
}

bool BackupFile::atEnd() const
{
    return reader->atEnd();
}

qint64 BackupFile::read(char *data, qint64 maxSize)
{
    return reader->read(data, maxSize);
}

QByteArray BackupFile::read(qint64 maxSize)
{
    return reader->read(maxSize);
}

bool BackupFile::skip(qint64 count)
{
    if (!reader->isSequential())
        return seek(pos() + count);
    // A stream that ends early skips fewer bytes than asked, which gives false.
    return reader->skip(count) == count;
}

bool BackupFile::hasEndOfFileMarker()
{
    if (size() == 0)
        return true;
    // Done before the marker is checked, so the options are set even when the marker turns out to
    // be missing.
    probeOptions();
    return endsWithEndOfFileMarker();
}

bool BackupFile::endsWithEndOfFileMarker()
{
    if (size() == 0)
        return true;
    if (!seek(size() - EntryHeaderLength))
        return false;
    const QByteArray lastBlock = read(EntryHeaderLength);
    // The marker is a full header block of zeros, so a block read short differs in length and does
    // not match.
    if (lastBlock != marker)
        return false;
    return seek(0);
}

bool BackupFile::readEntryHeader(EntryHeader &header)
{
    // One buffer for every header of a walk rather than an allocation each.
    headerBlock.resize(EntryHeaderLength);
    const qint64 got = read(headerBlock.data(), EntryHeaderLength);
    // A failed read gives -1, taken here as no bytes. Cutting the block to what arrived keeps
    // bytes of an earlier header from being parsed as part of this one.
    headerBlock.resize(int(qMax<qint64>(got, 0)));
    return parseEntryHeader(headerBlock, header);
}

QByteArray BackupFile::storedPathOf(const EntryHeader &header)
{
    return header.rawPrefix.isEmpty() ? header.rawName : header.rawPrefix + '/' + header.rawName;
}

void BackupFile::report(const RunMessage &message)
{
    // Formatting a local time is costly and a damaged archive may report an error per entry: the
    // stamp is made once a second.
    thread_local qint64 stampedSecond = -1;
    // Kept per thread, like the second it belongs to, so that threads reporting at the same time
    // need no lock for it.
    thread_local QString stamp;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != stampedSecond) {
        stamp = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        stampedSecond = now;
    }
    emit logMessage(QStringLiteral("[%1] %2").arg(stamp, message.text));
    emit error(message.text);
    if (messageListener)
        messageListener(message);
}

void BackupFile::countRead(qint64 got)
{
    if (got > 0)
        readCount += got;
    // A stream (-1) and an empty archive (0) both report 0 percent, which also avoids dividing by
    // zero; 50 bytes read of 200 report 25.
    const qint64 total = size();
    emit progress(total > 0 ? float(readCount) / float(total) * 100 : 0.0f);
}
