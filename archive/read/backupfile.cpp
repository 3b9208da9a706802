#include "archive/read/backupfile.h"

#include "archive/read/headerfield.h"
#include "archive/run/entryselection.h"

#include <QCoreApplication>
#include <QDateTime>

BackupFile::BackupFile(const QString &fileName, const QString &password)
    : QFile(fileName), marker(EntryHeaderLength, '\0'), archivePassword(password)
{
}

BackupFile::~BackupFile() = default;

void BackupFile::close()
{
    progressTotal = -1;
    QFile::close();
}

bool BackupFile::hasEndOfFileMarker()
{
    if (size() == 0)
        return true;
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
    if (lastBlock != marker)
        return false;
    return seek(0);
}

bool BackupFile::readEntryHeader(EntryHeader &header)
{
    // One buffer for every header of a walk rather than an allocation each.
    headerBlock.resize(EntryHeaderLength);
    const qint64 got = read(headerBlock.data(), EntryHeaderLength);
    headerBlock.resize(int(qMax<qint64>(got, 0)));
    return parseEntryHeader(headerBlock, header);
}

QByteArray BackupFile::storedPathOf(const EntryHeader &header)
{
    return header.rawPrefix.isEmpty() ? header.rawName : header.rawPrefix + '/' + header.rawName;
}

bool BackupFile::chooses(const EntryHeader &header) const
{
    return isChosen(header) &&
           (!entrySelection ||
            entrySelection->chooses(listedPath(header.rawPrefix, header.rawName)));
}

void BackupFile::reportError(const QString &message)
{
    // Formatting a local time is costly and a damaged archive may report an error per entry: the
    // stamp is made once a second.
    thread_local qint64 stampedSecond = -1;
    thread_local QString stamp;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != stampedSecond) {
        stamp = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        stampedSecond = now;
    }
    emit logMessage(QStringLiteral("[%1] %2").arg(stamp, message));
    emit error(message);
}

qint64 BackupFile::readData(char *data, qint64 maxSize)
{
    const qint64 n = QFile::readData(data, maxSize);
    if (n > 0)
        readCount += n;
    // The size is asked once per opening, not at every read: a small read cost a stat of its own.
    if (progressTotal < 0)
        progressTotal = size();
    const qint64 total = progressTotal;
    emit progress(total > 0 ? float(readCount) / float(total) * 100 : 0.0f);
    QCoreApplication::processEvents();
    return n;
}
