#include "archive/run/sourcecheck.h"

#include "archive/output/filedescriptor.h"
#include "archive/read/backupfile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool readsData(const QString &path)
{
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    char byte;
    return file.isOpen() && ::read(file.get(), &byte, 1) > 0;
}
} // namespace

RunFailure sourceFailure(const QString &path)
{
    if (!QFileInfo(path).isReadable())
        return RunFailure::CannotRead;
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return RunFailure::NotRegularFile;
    // Size 0 is an empty archive, unless the file reads data all the same: its size says nothing,
    // and no archive reads that way.
    if (status.st_size == 0 && readsData(path))
        return RunFailure::NotAnArchive;
    return RunFailure::None;
}

RunFailure endsFailure(BackupFile &archive)
{
    if (archive.endsWithEndOfFileMarker())
        return RunFailure::None;
    EntryHeader header;
    const bool parses = archive.seek(0) && archive.readEntryHeader(header);
    archive.seek(0);
    return parses ? RunFailure::MissingEndOfFileMarker : RunFailure::NotAnArchive;
}

RunFailure checkSource(const QString &path)
{
    const RunFailure failure = sourceFailure(path);
    if (failure != RunFailure::None)
        return failure;
    BackupFile archive(path, QString());
    if (!archive.open())
        return RunFailure::CannotOpen;
    return endsFailure(archive);
}
