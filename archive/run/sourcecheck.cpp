#include "archive/run/sourcecheck.h"

#include "archive/output/filedescriptor.h"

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
