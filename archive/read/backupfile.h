#pragma once

#include "archive/read/archiveoptions.h"
#include "archive/read/entryheader.h"
#include "archive/run/runmessage.h"
#include "decode/compressiontype.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CountingDevice;
class QFile;

// A WPRESS archive opened for reading: entry headers, then the stored content, the whole closed by
// a block of 4377 zero bytes. It holds the device it reads (a file of its own, or one handed in),
// counts what it reads to report progress, and carries the messages of an extraction.
class BackupFile : public QObject
{
    Q_OBJECT

public:
    // The archive in the file at fileName, opened by open().
    BackupFile(const QString &fileName, const QString &password);
    // The archive that device holds; open() opens it for reading unless it is open already.
    BackupFile(std::unique_ptr<QIODevice> device, const QString &password);
    ~BackupFile() override;

    // Opens the archive for reading; its size is asked here, once.
    bool open();
    void close();
    bool isOpen() const;
    // The file's name; empty for a device that is no file.
    QString fileName() const;

    // What the reads of the archive go through: each one that reaches the device is counted.
    QIODevice &device();
    // The archive's size; -1 for a stream, whose size is known only once it has ended.
    qint64 size() const;
    // Whether the archive is read once from a stream, forward only.
    bool streamed() const;
    // Whether count bytes follow the position: always taken so of a stream, where a read that
    // comes short says otherwise.
    bool holds(qint64 count) const;
    // Whether nothing follows the position (a stream: waits for a byte or its end).
    bool atArchiveEnd();
    qint64 pos() const;
    bool seek(qint64 position);
    bool atEnd() const;
    qint64 read(char *data, qint64 maxSize);
    QByteArray read(qint64 maxSize);
    // Moves count bytes on: a seek where the device allows one, else a read past them.
    bool skip(qint64 count);

    // True when the archive ends with the end-of-file marker (or is empty); then at position 0.
    // Also learns the archive options from the metadata file.
    bool hasEndOfFileMarker();

    // Reads and parses the 4377 bytes at the current position.
    // @return false when the block is incomplete or its size field invalid.
    bool readEntryHeader(EntryHeader &header);

    // Sets encrypted and compressionType from the first metadata file; leaves the file open or
    // closed, and at the position, as it found it.
    void probeOptions();

    // Emits the time-stamped log line, then the bare message; then tells the message listener,
    // kind and all.
    void report(const RunMessage &message);
    void reportError(const QString &message) { report({RunMessage::Kind::Error, message}); }
    // Told every message reported, with its kind, once the signals have told its text; on the
    // thread that reports it. Set before a walk begins.
    void setMessageListener(std::function<void(const RunMessage &)> listener)
    {
        messageListener = std::move(listener);
    }

    // True when the last 4377 bytes are the end-of-file marker (or the file is empty), without
    // probing the options; then at position 0.
    bool endsWithEndOfFileMarker();

    // Bytes delivered by the low-level reads since construction.
    qint64 bytesRead() const { return readCount; }
    const QByteArray &endOfFileMarker() const { return marker; }
    const QString &password() const { return archivePassword; }

    ArchiveOptions options() const { return archiveOptions; }
    void setOptions(const ArchiveOptions &options) { archiveOptions = options; }
    bool encrypted() const { return archiveOptions.encrypted; }
    void setEncrypted(bool encrypted) { archiveOptions.encrypted = encrypted; }
    CompressionType compressionType() const { return archiveOptions.compressionType; }
    void setCompressionType(CompressionType type) { archiveOptions.compressionType = type; }

    // The stored prefix and name joined by "/", or the name alone when there is no prefix, as
    // stored bytes.
    static QByteArray storedPathOf(const EntryHeader &header);

signals:
    void progress(float percent);
    void error(QString errorMessage);
    void logMessage(QString msg);

private:
    // Counts a read of the device and tells the progress it makes.
    void countRead(qint64 got);
    // The options in the metadata content at start; unreadable says why when they cannot be read.
    ArchiveOptions readMetadata(qint64 start, qint64 length);
    // Options whose metadata cannot be read, as the content shows them, if it does.
    void inferUnreadOptions(ArchiveOptions &options);

    std::unique_ptr<QIODevice> source;
    QFile *sourceFile = nullptr; // source, when it is a file
    std::unique_ptr<CountingDevice> reader;
    qint64 readCount = 0;
    QByteArray marker;
    QByteArray headerBlock; // the last header read
    QString archivePassword;
    ArchiveOptions archiveOptions;
    std::function<void(const RunMessage &)> messageListener;
};
