#pragma once

#include <QByteArray>
#include <QIODevice>

#include <atomic>
#include <memory>

class ReadAhead;

// An archive read once, forward: first the bytes already kept in a spool file (from its start to
// its size), then the rest of the stream they were read from. Every read is filled whole unless
// the stream ends, so that a buffered reader above can look ahead by any amount. The last bytes
// delivered are kept, as long as an end-of-file marker: once everything is read they say whether
// the stream ended with one.
class StreamDevice : public QIODevice
{
public:
    // spoolFd and streamFd stay owned by the caller; spooled bytes of spoolFd come first. A read
    // that a signal interrupts ends short once stop is set.
    StreamDevice(int spoolFd, qint64 spooled, int streamFd, const std::atomic<bool> *stop);
    ~StreamDevice() override;

    bool isSequential() const override { return true; }
    // The last bytes delivered, at most an end-of-file marker's length.
    const QByteArray &tail() const { return lastBytes; }

    // Fills data with up to size bytes from fd, retrying short reads, until the stream ends or,
    // interrupted by a signal, stop is set (a stalled producer does not hold up a stop).
    // @return the bytes read, or -1 when nothing could be read for an error.
    static qint64 readFully(int fd, char *data, qint64 size, const std::atomic<bool> *stop);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void keepTail(const char *data, qint64 count);

    int spool;
    qint64 spoolSize;
    qint64 spoolRead = 0;
    int stream;
    const std::atomic<bool> *stop;
    // The stream read on another thread, ahead of the walk; straight from stream without it.
    std::unique_ptr<ReadAhead> ahead;
    QByteArray lastBytes;
};
