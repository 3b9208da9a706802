#include "archive/filesink.h"

namespace {
constexpr int StagingSize = 1 << 20;
// The staging buffer starts at this and grows as it fills: a small file costs no megabyte.
constexpr int FirstStagingSize = 64 << 10;
constexpr qint64 DirectSize = 256 << 10;
} // namespace

FileSink::FileSink(QFile &output) : file(output) {}

bool FileSink::writeThrough(const char *data, qint64 size)
{
    while (size > 0 && !writeFailed) {
        errno = 0;
        const qint64 written = file.write(data, size);
        if (written <= 0) {
            writeFailed = true;
            failedErrno = errno;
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
    errno = 0;
    if (!writeFailed && !file.flush()) {
        writeFailed = true;
        failedErrno = errno;
    }
    return !writeFailed;
}
