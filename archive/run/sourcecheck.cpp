/*
 * Decides from a source's kind, its size and its two ends whether a run could read it as an
 * archive. checkSource() chains the steps from cheap to costly: sourceFailure() asks about the
 * path, then the archive is opened, then endsFailure() looks at its marker and first header.
 * Streams leave the chain after the first step, because bytes read from them here would be lost to
 * the run.
 */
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
    // One byte is enough to tell; a failed open or read counts as no data.
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    char byte;
    return file.isOpen() && ::read(file.get(), &byte, 1) > 0;
}

bool isStandardInput(const QString &path)
{
    return path == QLatin1String("-");
}

bool isStreamMode(mode_t mode)
{
    return S_ISFIFO(mode) || S_ISCHR(mode);
}
} // namespace

RunFailure sourceFailure(const QString &path)
{
    if (isStandardInput(path)) {
        // Asks for the descriptor's flags without consuming input. A closed descriptor gives -1;
        // O_ACCMODE singles out the access mode, so other flags do not disturb the comparison.
        const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
        return flags < 0 || (flags & O_ACCMODE) == O_WRONLY ? RunFailure::CannotRead
                                                            : RunFailure::None;
    }
    if (!QFileInfo(path).isReadable())
        return RunFailure::CannotRead;
    struct stat status = {};
    // stat follows links, so a link to a regular file or a FIFO is judged by its target.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return RunFailure::NotRegularFile;
    if (isStreamMode(status.st_mode))
        return RunFailure::None;
    if (!S_ISREG(status.st_mode))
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
    // Reads the header from the very start; the second seek takes the archive back there, whether
    // or not the header parsed.
    const bool parses = archive.seek(0) && archive.readEntryHeader(header);
    archive.seek(0);
    return parses ? RunFailure::MissingEndOfFileMarker : RunFailure::NotAnArchive;
}

RunFailure checkSource(const QString &path)
{
    const RunFailure failure = sourceFailure(path);
    // A stream is read once, by the run: its end shows only there.
    if (failure != RunFailure::None || readsAsStream(path))
        return failure;
    BackupFile archive(path, QString());
    if (!archive.open())
        return RunFailure::CannotOpen;
    return endsFailure(archive);
}

bool readsAsStream(const QString &path)
{
    struct stat status = {};
    return isStandardInput(path) || (::stat(QFile::encodeName(path).constData(), &status) == 0 &&
                                     isStreamMode(status.st_mode));
}

QString sourceBaseName(const QString &path)
{
    // Only the part before the first dot is kept: "photos.old.ab" gives "photos".
    return isStandardInput(path) ? QStringLiteral("backup") : QFileInfo(path).baseName();
}
