#include "archive/output/outputfolder.h"

#include <QFile>
#include <QVector>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool removeContents(int folder)
{
    // Read the names first and close the listing, so that one descriptor per level is held.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return false;
    DIR *dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return false;
    }
    QVector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);

    bool removed = true;
    for (const QByteArray &name : names) {
        if (::unlinkat(folder, name.constData(), 0) == 0)
            continue;
        if (errno != EISDIR && errno != EPERM) {
            removed = false;
            continue;
        }
        const int sub =
            ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            removed = false;
            continue;
        }
        removed = removeContents(sub) && removed;
        ::close(sub);
        if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0)
            removed = false;
    }
    return removed;
}

OutputFolder::~OutputFolder()
{
    if (folderFd >= 0)
        ::close(folderFd);
    if (parentFd >= 0)
        ::close(parentFd);
}

int OutputFolder::make(const QString &destination, const QString &name)
{
    folderName = QFile::encodeName(name);
    parentFd = ::open(QFile::encodeName(destination).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errno;
    if (folderName.isEmpty()) // the destination itself, which exists
        return EEXIST;
    if (::mkdirat(parentFd, folderName.constData(), 0777) != 0)
        return errno;
    folderFd =
        ::openat(parentFd, folderName.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return folderFd < 0 ? errno : 0;
}

void OutputFolder::remove()
{
    if (folderFd < 0)
        return;
    removeContents(folderFd);
    struct stat opened, named;
    if (::fstat(folderFd, &opened) == 0 &&
        ::fstatat(parentFd, folderName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        ::unlinkat(parentFd, folderName.constData(), AT_REMOVEDIR);
}
