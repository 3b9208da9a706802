/*
 * Copies an archive's entries from a stream into a file that can be read back while the stream
 * waits. make has to succeed first; copyUntil can then be called repeatedly, each call going on at
 * the next header until streamEnded is set. written is both where append writes and the spool size
 * walkDevice hands on. What a walk device reads from the stream does not reach the spool, so
 * copying has to be over before it is read.
 */
#include "archive/read/streamspool.h"

#include "archive/output/errortext.h"
#include "archive/read/headerfield.h"
#include "archive/read/streamdevice.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr qint64 CopyBlockSize = 1 << 20;
}

int StreamSpool::make(int folderFd)
{
    spool.reset(::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (spool.isOpen())
        return 0;
    // A file system without unnamed files: a named one, unlinked at once.
    for (int attempt = 0; attempt < 100 && !spool.isOpen(); ++attempt) {
        const QByteArray name =
            ".kestrune-spool-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(attempt);
        spool.reset(::openat(folderFd, name.constData(),
                             O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (spool.isOpen())
            ::unlinkat(folderFd, name.constData(), 0);
        else if (errno != EEXIST)
            break;
    }
    if (spool.isOpen())
        return 0;
    // Taken before errorText, which could change errno.
    const int cause = errno;
    failureText = errorText(cause);
    return cause;
}

bool StreamSpool::append(const char *data, qint64 count)
{
    while (count > 0) {
        // Writes at written, not at the descriptor's own position; a partial write moves it on, so
        // the next round resumes there.
        const ssize_t n = ::pwrite(spool.get(), data, size_t(count), written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failureText = errorText(n < 0 ? errno : ENOSPC);
            return false;
        }
        written += n;
        data += n;
        count -= n;
    }
    return true;
}

qint64 StreamSpool::copy(qint64 count)
{
    QByteArray block(int(qMin(count, CopyBlockSize)), Qt::Uninitialized);
    qint64 copied = 0;
    while (copied < count) {
        // For a count of 2.5 MiB the rounds ask for 1, 1 and 0.5 MiB. Getting less than asked
        // means the stream gave out, which callers see as a result below count.
        const qint64 wanted = qMin(count - copied, CopyBlockSize);
        const qint64 got = StreamDevice::readFully(stream, block.data(), wanted, stop);
        if (got > 0 && !append(block.constData(), got))
            return -1;
        copied += qMax<qint64>(got, 0);
        if (got < wanted)
            break;
    }
    return copied;
}

bool StreamSpool::keepEnd()
{
    QByteArray last;
    QByteArray block(int(CopyBlockSize), Qt::Uninitialized);
    for (;;) {
        const qint64 got = StreamDevice::readFully(stream, block.data(), CopyBlockSize, stop);
        if (got <= 0)
            break;
        last.append(block.constData(), int(got));
        // Trimmed after each block, so memory stays near one block however much follows.
        if (last.size() > EntryHeaderLength)
            last.remove(0, last.size() - EntryHeaderLength);
    }
    return append(last.constData(), last.size());
}

StreamSpool::Fill StreamSpool::copyUntil(const std::function<bool(const EntryHeader &)> &stopAfter)
{
    if (streamEnded)
        return Fill::Ended;
    QByteArray block(EntryHeaderLength, Qt::Uninitialized);
    for (;;) {
        // A stop asked for: the spool ends here, and the run as stopped.
        if (stop && stop->load()) {
            streamEnded = true;
            return Fill::Ended;
        }
        const qint64 got = StreamDevice::readFully(stream, block.data(), EntryHeaderLength, stop);
        // Stored before it is parsed: a marker, a broken header or a partial one belongs to the
        // spool too.
        if (got > 0 && !append(block.constData(), got))
            return Fill::Failed;
        EntryHeader header;
        if (got == EntryHeaderLength && parseEntryHeader(block, header) && !header.endOfArchive) {
            const qint64 copied = copy(header.size);
            if (copied < 0)
                return Fill::Failed;
            // stopAfter is asked only about entries copied whole; one cut short ends the spool
            // instead.
            if (copied == header.size && stopAfter(header))
                return Fill::Paused;
            if (copied == header.size)
                continue;
        } else if (got == EntryHeaderLength && !keepEnd()) {
            return Fill::Failed;
        }
        streamEnded = true;
        return Fill::Ended;
    }
}

StreamSpool::Fill StreamSpool::copyRest()
{
    streamEnded = true;
    for (;;) {
        const qint64 copied = copy(CopyBlockSize);
        if (copied < 0)
            return Fill::Failed;
        // A rest of exactly 2 MiB takes a third round, which copies 0 bytes and ends the loop.
        if (copied < CopyBlockSize)
            return Fill::Ended;
    }
}

std::unique_ptr<QIODevice> StreamSpool::view() const
{
    // Opened anew by its name under /proc: its own position, and a name the rescue's search can
    // open again.
    auto file = std::make_unique<QFile>(QStringLiteral("/proc/self/fd/%1").arg(spool.get()));
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return file;
}

std::unique_ptr<StreamDevice> StreamSpool::walkDevice() const
{
    // The device borrows both descriptors, so this spool must outlive it.
    auto device = std::make_unique<StreamDevice>(spool.get(), written, stream, stop);
    device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return device;
}
