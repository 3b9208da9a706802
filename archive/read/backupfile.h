#pragma once

#include "archive/read/archiveoptions.h"
#include "archive/read/entryheader.h"
#include "archive/run/walkoutcome.h"
#include "decode/compressiontype.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class EntrySelection;
class OutputTarget;
#include <functional>

struct WalkSummary
{
    int entries = 0; // entries met before the end-of-file marker, or before the walk broke off
    int failed = 0;  // of those, the ones that could not be decoded or written
};

// Told of the entries an extraction, test or rescue walk takes, on the walk's thread, each with its
// path as -l shows it. Either may be empty.
struct EntryReports
{
    // The walk begins reading the entry.
    std::function<void(const QString &path)> started;
    // The entry's output was kept (written, or decoded whole by a test walk; by a rescue, also
    // written in part); in archive order whatever the number of threads.
    std::function<void(const QString &path)> kept;
};

enum class PasswordCheck
{
    Correct,   // a buffer decrypted
    Wrong,     // every buffer tried failed to decrypt
    Undecided, // no encrypted buffer could be tried
};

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
    qint64 size() const;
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

    // Writes every entry from the current position to the end-of-file marker below destination.
    // @return true when the marker was reached (or the archive is empty), false when the walk broke
    // off; files skipped with an error do not count.
    bool extractAll(QDir destination);

    // Decodes every entry as extractAll would, writing nothing, with the same messages.
    // @return as extractAll; the counts of entries seen and failed go to summary when given.
    bool testAll(WalkSummary *summary = nullptr);

    // Visits every entry header up to the end-of-file marker, skipping the contents unread.
    // @return as extractAll, with the same messages for a broken archive.
    bool listEntries(const std::function<void(const EntryHeader &)> &visit);

    // Tries the password on the first encrypted buffer of up to three encrypted entries, reading
    // from the start and restoring the position. Nothing is reported.
    PasswordCheck checkPassword();

    // Emits the time-stamped log line, then the bare message.
    void reportError(const QString &message);

    // True when the last 4377 bytes are the end-of-file marker (or the file is empty), without
    // probing the options; then at position 0.
    bool endsWithEndOfFileMarker();

    // The walks of extractAll, testAll and listEntries, with everything they came to.
    WalkOutcome extractEntries(const QDir &destination);
    // The same walk, its outputs created in target.
    WalkOutcome extractEntries(OutputTarget &target);
    WalkOutcome testEntries();
    // The test walk, its outputs created in target (a TestTarget: each placed as an extraction's
    // would be, and refused where it would be); visit, when set, gets each chosen entry's header
    // just before its output is created.
    WalkOutcome testEntries(OutputTarget &target,
                            const std::function<void(const EntryHeader &)> &visit = {});
    WalkOutcome listEntryHeaders(const std::function<void(const EntryHeader &)> &visit);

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

    // A walk stops before its next read once stop holds true; it may be set from any thread.
    void setStopRequest(const std::atomic<bool> *stop) { stopRequest = stop; }
    bool stopRequested() const { return stopRequest && stopRequest->load(); }

    // An extraction or test walk reads past every entry whose stored path (storedPathOf) is not in
    // paths; null or an empty set: every entry. The set must outlive the walks.
    void setChosenPaths(const QSet<QByteArray> *paths) { chosenPaths = paths; }
    // The stored prefix and name joined by "/", or the name alone when there is no prefix, as
    // stored bytes.
    static QByteArray storedPathOf(const EntryHeader &header);
    bool isChosen(const EntryHeader &header) const
    {
        return !chosenPaths || chosenPaths->isEmpty() ||
               chosenPaths->contains(storedPathOf(header));
    }
    // Whether a walk takes the entry: among the chosen paths (isChosen), and chosen by the
    // selection, if any.
    bool chooses(const EntryHeader &header) const;

    // The password check found the password right: a buffer that fails later is damaged.
    void setPasswordVerified(bool verified) { verifiedPassword = verified; }
    bool passwordVerified() const { return verifiedPassword; }

    // Threads that decode chunks and segments; 1 decodes on the reading thread alone.
    int jobs() const { return decodingThreads; }
    void setJobs(int threads) { decodingThreads = threads; }

    // The walks pass over the entries that selection does not choose, reading their content past
    // undecoded; null (the default): every entry is chosen. It notes the patterns that matched.
    void setSelection(EntrySelection *selection) { entrySelection = selection; }
    EntrySelection *selection() const { return entrySelection; }
    // Extracted files get the modification time their header holds, if any (the default).
    void setRestoreTimes(bool restore) { restoringTimes = restore; }
    bool restoresTimes() const { return restoringTimes; }
    // What the walks tell of their entries; the default tells nothing.
    void setEntryReports(EntryReports reports) { entryReports = std::move(reports); }
    const EntryReports &reports() const { return entryReports; }

signals:
    void progress(float percent);
    void error(QString errorMessage);
    void logMessage(QString msg);

private:
    // Counts a read of the device and tells the progress it makes.
    void countRead(qint64 got);
    class Walk;
    void learnOptionsIfUnset();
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
    int decodingThreads = 1;
    const std::atomic<bool> *stopRequest = nullptr;
    const QSet<QByteArray> *chosenPaths = nullptr;
    bool verifiedPassword = false;
    EntrySelection *entrySelection = nullptr;
    bool restoringTimes = true;
    EntryReports entryReports;
};
