#pragma once

#include "archive/output/filedescriptor.h"
#include "archive/read/entryheader.h"

#include <QIODevice>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class StreamDevice;

// The first entries of an archive read from a stream, kept whole in an unnamed file until the run
// knows enough to walk them: the archive's options, and whether its password fits. The spool holds
// the archive's beginning byte for byte. Once the stream has ended in it, it stands for the whole
// archive as a file would: everything up to a header that does not parse or to the end-of-file
// marker, and of what follows only the last marker's length, which is all a file's checks look at.
class StreamSpool
{
public:
    enum class Fill
    {
        Paused, // an entry asked for was copied; the stream goes on
        Ended,  // the stream ended (or can be read no further): the spool stands for all of it
        Failed, // the spool could not be written: failure() says why
    };

    // stop: as StreamDevice's.
    StreamSpool(int streamFd, const std::atomic<bool> *stopFlag) : stream(streamFd), stop(stopFlag)
    {
    }

    // Makes the spool, unnamed, in the folder open at folderFd.
    // @return 0, or the errno of the failure.
    int make(int folderFd);
    // Copies entries from the stream until one for which stopAfter is true is copied whole, or
    // the stream ends.
    Fill copyUntil(const std::function<bool(const EntryHeader &)> &stopAfter);
    // Copies the rest of the stream as it is, whatever it holds.
    Fill copyRest();
    bool ended() const { return streamEnded; }
    const QString &failure() const { return failureText; }

    // The spool as a file of its own, from the archive's start: made anew, sized as it is now.
    std::unique_ptr<QIODevice> view() const;
    // The spooled bytes, then the rest of the stream.
    std::unique_ptr<StreamDevice> walkDevice() const;

private:
    bool append(const char *data, qint64 count);
    // Copies count bytes of the stream. @return the bytes copied, -1 when writing failed.
    qint64 copy(qint64 count);
    // Reads the rest of the stream, appending its last bytes (a marker's length at most).
    bool keepEnd();

    int stream;
    const std::atomic<bool> *stop;
    FileDescriptor spool;
    qint64 written = 0;
    bool streamEnded = false;
    QString failureText;
};
