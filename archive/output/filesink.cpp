#include "archive/output/filesink.h"

#include <unistd.h>

namespace {
constexpr int StagingSize = 1 << 20;
// The staging buffer starts at this and grows as it fills: a small file costs no megabyte.
constexpr int FirstStagingSize = 64 << 10;
constexpr qint64 DirectSize = 256 << 10;
} // namespace

bool FileSink::writeThrough(const char *data, qint64 size)
{
    while (size > 0 && !writeFailed) {
        const ssize_t written = ::write(fd.get(), data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            writeFailed = true;
            failedErrno = written < 0 ? errno : 0;
        } else {
            data += written;
            size -= written;
        }
    }
    return true;
}

bool FileSink::write(const char *data, qint64 size)
{
    if (writeFailed)
        return true;
    // Large pieces (a whole decoded chunk) go straight out, without a copy.
    if (staging.size() + size > StagingSize || size >= DirectSize) {
        writeThrough(staging.constData(), staging.size());
        staging.resize(0);
    }
    if (size >= DirectSize)
        return writeThrough(data, size);
    // Reserved on first use and released by flush(), so that files waiting their turn hold none.
    if (staging.capacity() < FirstStagingSize)
        staging.reserve(FirstStagingSize);
    staging.append(data, int(size));
    return true;
}

bool FileSink::flush()
{
    if (!writeFailed && !staging.isEmpty())
        writeThrough(staging.constData(), staging.size());
    staging = QByteArray();
    return !writeFailed;
}

bool FileSink::close()
{
    staging = QByteArray();
    return fd.close();
}
