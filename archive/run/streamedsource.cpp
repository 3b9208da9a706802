#include "archive/run/streamedsource.h"

#include "archive/read/backupfile.h"
#include "archive/read/passwordcheck.h"
#include "archive/read/streamdevice.h"
#include "archive/run/entrypolicy.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int PipeSize = 1 << 20;
} // namespace

StreamedSource::StreamedSource(const QString &source, const std::atomic<bool> *stop)
    : path(source),
      stream(source == QLatin1String("-")
                 ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                 : ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC)),
      spool(stream.get(), stop)
{
}

StreamedSource::Begun StreamedSource::begin(int folderFd, bool whole)
{
    if (!stream.isOpen())
        return Begun::CannotOpen;
    // A pipe of the default 64 kB has reader and producer take turns every few pages; with a
    // megabyte (the most an unprivileged process may ask for by default) the producer runs ahead.
    // Anything else, or a size refused, stays as it is: only the speed depends on it.
    ::fcntl(stream.get(), F_SETPIPE_SZ, PipeSize);
    if (spool.make(folderFd) != 0)
        return Begun::SpoolFailed;
    const StreamSpool::Fill fill =
        whole ? spool.copyRest() : spool.copyUntil([](const EntryHeader &header) {
            return isTopLevelMetadata(header.name.trimmed(), header.prefix);
        });
    return fill == StreamSpool::Fill::Failed ? Begun::SpoolFailed : Begun::Ok;
}

bool StreamedSource::readForPassword(const ArchiveOptions &options, const QString &password)
{
    const auto settled = [this, &options, &password] {
        std::unique_ptr<QIODevice> view = spool.view();
        if (!view)
            return true;
        BackupFile spooled(std::move(view), password);
        if (!spooled.open())
            return true;
        spooled.setOptions(options);
        bool done = true;
        checkPassword(spooled, &done);
        return done;
    };
    if (whole() || settled())
        return true;
    // Judged again after each entry with content: the check decides on the first few.
    return spool.copyUntil([&settled](const EntryHeader &header) {
        return header.size > 0 && settled();
    }) != StreamSpool::Fill::Failed;
}

std::unique_ptr<QIODevice> StreamedSource::walkDevice()
{
    std::unique_ptr<StreamDevice> device = spool.walkDevice();
    walked = device.get();
    return device;
}

bool StreamedSource::endedWithMarker() const
{
    return walked && walked->tail() == QByteArray(EntryHeaderLength, '\0');
}
