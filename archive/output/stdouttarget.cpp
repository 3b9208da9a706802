/*
 * Gathers each output's decoded bytes in memory and passes them on to one shared descriptor. Each
 * file made by the target owns a sink that collects small writes and sends them through writeAll
 * when its buffer would overflow or the file is kept; cutting back or abandoning discards only
 * what is still held. The two atomics belong to the caller and must outlive the target, as every
 * file reports a failed write through them.
 */
#include "archive/output/stdouttarget.h"

#include "archive/run/entryselection.h"

#include <cerrno>

#include <unistd.h>

namespace {
// Small decoded pieces are gathered up to this size before they are written.
constexpr int StagingSize = 256 * 1024;

class StreamSink : public ByteSink
{
public:
    explicit StreamSink(StreamTarget &owner) : target(owner) { staging.reserve(StagingSize); }

    bool write(const char *data, qint64 size) override
    {
        // What is held goes out first, so a large piece cannot overtake earlier bytes.
        if (size >= StagingSize)
            return flush() && target.writeAll(data, size);
        // Checked before appending, so the buffer stays within 262144 bytes: with 200000 held, a
        // piece of 100000 causes a flush first.
        if (staging.size() + size > StagingSize && !flush())
            return false;
        staging.append(data, int(size));
        return true;
    }

    bool flush()
    {
        // With nothing held this still returns false once an earlier write has failed.
        const bool written = target.writeAll(staging.constData(), staging.size());
        staging.clear();
        return written;
    }

    void drop() { staging.clear(); }

private:
    StreamTarget &target;
    QByteArray staging;
};

class StreamFile : public OutputFile
{
public:
    explicit StreamFile(StreamTarget &owner) : staged(owner) {}

    ByteSink &sink() override { return staged; }
    bool keep() override { return staged.flush(); }
    // What was written of a content that failed to decode has gone out already; the rest is not.
    void cutBack() override { staged.drop(); }
    void abandon() override { staged.drop(); }

private:
    StreamSink staged;
};
} // namespace

StreamTarget::StreamTarget(int descriptor, std::atomic<int> *writeFailure,
                           std::atomic<bool> *stopRequest)
    : fd(descriptor), failure(writeFailure), stop(stopRequest)
{
}

OutputPlace StreamTarget::locate(const QByteArray &prefix, const QByteArray &name)
{
    OutputPlace place;
    place.storedPath = listedPath(prefix, name);
    place.shownPath = place.storedPath;
    return place;
}

std::unique_ptr<OutputFile> StreamTarget::create(OutputPlace &)
{
    return std::make_unique<StreamFile>(*this);
}

bool StreamTarget::writeAll(const char *data, qint64 size)
{
    if (failure->load() != 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as EIO, or the loop could spin forever.
        if (n <= 0) {
            // Stored before the stop request, so whoever sees the stop finds the errno already
            // there.
            failure->store(n < 0 ? errno : EIO);
            stop->store(true);
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}
