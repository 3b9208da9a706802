#pragma once

#include "archive/output/filedescriptor.h"
#include "decode/bytesink.h"

#include <QByteArray>

#include <cerrno>
#include <utility>

// Writes decoded bytes to a file, through one staging buffer, and owns its descriptor. A failed
// write is remembered, not raised: the entry is still decoded to its end, so that a decoding error,
// if any, is what gets reported.
class FileSink : public ByteSink
{
public:
    explicit FileSink(FileDescriptor descriptor) : fd(std::move(descriptor)) {}
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;
    ~FileSink() override { close(); }

    bool write(const char *data, qint64 size) override;
    // Writes out what is staged. @return false if any write failed.
    bool flush();
    bool failed() const { return writeFailed; }
    // The write failed for lack of space (or of quota): no later file can be written either.
    bool outOfSpace() const { return failedErrno == ENOSPC || failedErrno == EDQUOT; }
    // The open file; -1 once closed.
    int descriptor() const { return fd.get(); }
    // Closes the file, dropping what is staged; writes after it fail. @return false with errno set
    // when closing reported an error (a full disk may show only then, on network file systems).
    bool close();

private:
    bool writeThrough(const char *data, qint64 size);

    FileDescriptor fd;
    QByteArray staging;
    bool writeFailed = false;
    int failedErrno = 0;
};
