#include "archive/read/streamdevice.h"

#include "archive/read/entryheader.h"
#include "archive/read/readahead.h"

#include <cerrno>

#include <unistd.h>

StreamDevice::StreamDevice(int spoolFd, qint64 spooled, int streamFd,
                           const std::atomic<bool> *stopFlag)
    : spool(spoolFd), spoolSize(spooled), stream(streamFd), stop(stopFlag),
      ahead(ReadAhead::start(streamFd, stopFlag))
{
}

StreamDevice::~StreamDevice() = default;

qint64 StreamDevice::readFully(int fd, char *data, qint64 size, const std::atomic<bool> *stop)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size_t(size - got));
        if (n < 0 && errno == EINTR && !(stop && stop->load()))
            continue;
        if (n < 0)
            return got > 0 ? got : -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

qint64 StreamDevice::readData(char *data, qint64 maxSize)
{
    qint64 got = 0;
    while (got < maxSize && spoolRead < spoolSize) {
        const ssize_t n = ::pread(spool, data + got,
                                  size_t(qMin(maxSize - got, spoolSize - spoolRead)), spoolRead);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return got > 0 ? got : -1;
        got += n;
        spoolRead += n;
    }
    if (got < maxSize) {
        const qint64 more = ahead ? ahead->read(data + got, maxSize - got)
                                  : readFully(stream, data + got, maxSize - got, stop);
        if (more < 0 && got == 0)
            return -1;
        got += qMax<qint64>(more, 0);
    }
    keepTail(data, got);
    return got;
}

void StreamDevice::keepTail(const char *data, qint64 count)
{
    if (count >= EntryHeaderLength) {
        lastBytes = QByteArray(data + count - EntryHeaderLength, EntryHeaderLength);
        return;
    }
    // Short reads add up here: the tail grows across calls and sheds its oldest bytes.
    lastBytes.append(data, int(count));
    if (lastBytes.size() > EntryHeaderLength)
        lastBytes.remove(0, lastBytes.size() - EntryHeaderLength);
}
