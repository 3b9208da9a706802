#pragma once

#include "decode/bytesink.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

// Writes decoded bytes to an output file through one staging buffer. A failed write is remembered,
// not raised: the entry is still decoded to its end, so that a decoding error, if any, is what gets
// reported.
class FileSink : public ByteSink
{
public:
    explicit FileSink(QFile &file);

    bool write(const char *data, qint64 size) override;
    // Writes out what is staged and flushes the file. @return false if any write failed.
    bool flush();
    bool failed() const { return writeFailed; }
    // The write failed for lack of space (or of quota): no later file can be written either.
    bool outOfSpace() const { return failedErrno == ENOSPC || failedErrno == EDQUOT; }

private:
    bool writeThrough(const char *data, qint64 size);

    QFile &file;
    QByteArray staging;
    bool writeFailed = false;
    int failedErrno = 0;
};
