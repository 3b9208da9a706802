/*
 * Provides two kinds of output behind one interface: files on disk, written through a staging
 * sink, and outputs that discard everything. A disk file is opened once by its target and then
 * ended by one of keep, cutBack or abandon, each of which closes it. Only keep flushes the sink
 * and records why closing failed, which outOfSpace reads afterwards.
 */
#include "archive/outputtarget.h"

#include "archive/filesink.h"

#include <QFile>

#include <cerrno>

namespace {
class DiskFile : public OutputFile
{
public:
    explicit DiskFile(const QString &path) : file(path) {}

    bool open() { return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    ByteSink &sink() override { return staged; }

    bool keep() override
    {
        bool written = staged.flush();
        // Cleared so that a stale ENOSPC from an earlier call is not taken for an error of this
        // close.
        errno = 0;
        file.close(); // a full disk often shows only when the file is flushed or closed
        // Looked at only after a clean flush; a failed flush is reported by the sink's own
        // outOfSpace.
        if (written && file.error() != QFileDevice::NoError) {
            written = false;
            closeErrno = errno;
        }
        if (!written)
            file.remove();
        return written;
    }

    bool outOfSpace() const override
    {
        return staged.outOfSpace() || closeErrno == ENOSPC || closeErrno == EDQUOT;
    }

    void cutBack() override
    {
        file.resize(0);
        file.close();
    }

    void abandon() override { file.close(); }

private:
    QFile file;
    // Declared after file, which it refers to and which must be constructed first.
    FileSink staged{file};
    int closeErrno = 0;
};

class DiscardFile : public OutputFile
{
public:
    ByteSink &sink() override { return dropped; }
    bool keep() override { return true; }
    void cutBack() override {}
    void abandon() override {}

private:
    DiscardSink dropped;
};
} // namespace

std::unique_ptr<OutputFile> DiskTarget::create(const QString &outputPath)
{
    if (outputPath.isEmpty())
        return nullptr;
    auto output = std::make_unique<DiskFile>(outputPath);
    if (!output->open())
        return nullptr;
    return output;
}

std::unique_ptr<OutputFile> DiscardTarget::create(const QString &)
{
    return std::make_unique<DiscardFile>();
}
