#pragma once

#include "archive/read/archiveoptions.h"
#include "archive/read/streamspool.h"

#include <QIODevice>
#include <QString>

#include <atomic>
#include <memory>

class StreamDevice;

// An archive read once from a stream (standard input, a FIFO, a character device) as a run needs
// it: its first entries spooled until its options are known, and, for an encrypted one, until its
// password can be judged; then the spool and the rest of the stream as one device to walk, whose
// end says at last whether the stream ended with the end-of-file marker.
class StreamedSource
{
public:
    enum class Begun
    {
        Ok,
        CannotOpen,  // the stream could not be opened
        SpoolFailed, // the spool could not be made or written: failure() says why
    };

    // source: "-" for standard input, else the path of the FIFO or device. stop: the run's, which
    // ends a read that a signal interrupts.
    StreamedSource(const QString &source, const std::atomic<bool> *stop);

    // Opens the stream, makes the spool in the folder open at folderFd and reads up to the
    // options (the top-level metadata entry), or to the stream's end; all of it, as it is, when
    // whole is set (a rescue works on the whole archive).
    Begun begin(int folderFd, bool whole);
    // The stream ended in the spool: it stands for the whole archive, as a file.
    bool whole() const { return spool.ended(); }
    const QString &failure() const { return spool.failure(); }
    // The spool as a file, from the archive's start; null when it cannot be opened.
    std::unique_ptr<QIODevice> spoolFile() const { return spool.view(); }
    // Reads on until the password check of the spooled entries is settled, or the stream ends.
    // @return false when the spool could not be written.
    bool readForPassword(const ArchiveOptions &options, const QString &password);
    // The spooled bytes and the rest of the stream, to be walked once.
    std::unique_ptr<QIODevice> walkDevice();
    // Once the walk's device is read to its end: whether the stream ended with the marker.
    bool endedWithMarker() const;

private:
    QString path;
    FileDescriptor stream;
    StreamSpool spool;
    StreamDevice *walked = nullptr; // the walk's device, owned by the archive that reads it
};
