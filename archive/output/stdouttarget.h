#pragma once

#include "archive/output/outputtarget.h"

#include <atomic>

// Writes every output to one descriptor (standard output), one after another in the order they
// are kept: nothing is made on disk. The first write that fails stores its errno in failure and
// asks the run to stop; every later write is refused. A pipe closed by its reader fails with
// EPIPE once SIGPIPE is ignored.
class StreamTarget : public OutputTarget
{
public:
    StreamTarget(int descriptor, std::atomic<int> *failure, std::atomic<bool> *stop);

    OutputPlace locate(const QByteArray &prefix, const QByteArray &name) override;
    std::unique_ptr<OutputFile> create(OutputPlace &place) override;

    // Writes all of data, however the descriptor takes it. @return false once a write failed.
    bool writeAll(const char *data, qint64 size);

private:
    int fd;
    std::atomic<int> *failure;
    std::atomic<bool> *stop;
};
