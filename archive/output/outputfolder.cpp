/*
 * Makes a run's output folder and clears it away again, working by descriptor. make() opens the
 * folder only after its own mkdirat succeeded, and remove() does nothing without an open one, so a
 * folder that already existed is left alone. For the clean-up, removeContents() takes the names
 * from namesIn() and calls itself for each subfolder.
 */
#include "archive/output/outputfolder.h"

#include <QFile>
#include <QVector>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opening "." anew gives a readable descriptor even where folder is an O_PATH one, which cannot be
// listed itself.
bool namesIn(int folder, QVector<QByteArray> &names)
{
    // Read whole and closed before the caller acts on the names, so that one descriptor per level
    // is held.
    FileDescriptor listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.isOpen())
        return false;
    DIR *dir = ::fdopendir(listed.get());
    if (!dir)
        return false;
    listed.release(); // closed with the listing
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return true;
}

bool removeContents(int folder)
{
    QVector<QByteArray> names;
    if (!namesIn(folder, names))
        return false;

    bool removed = true;
    for (const QByteArray &name : names) {
        if (::unlinkat(folder, name.constData(), 0) == 0)
            continue;
        // Linux answers EISDIR for a folder, POSIX EPERM. A file that may not be removed can give
        // EPERM too: the open below then fails, and it counts as not removed.
        if (errno != EISDIR && errno != EPERM) {
            removed = false;
            continue;
        }
        FileDescriptor sub(
            ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.isOpen()) {
            removed = false;
            continue;
        }
        // The call stands first, so that an earlier failure does not keep it from running.
        removed = removeContents(sub.get()) && removed;
        sub.reset();
        if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0)
            removed = false;
    }
    return removed;
}

int OutputFolder::make(const QString &destination, const QString &name)
{
    folderName = QFile::encodeName(name);
    parent.reset(
        ::open(QFile::encodeName(destination).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen())
        return errno;
    if (folderName.isEmpty()) // the destination itself, which exists
        return EEXIST;
    if (::mkdirat(parent.get(), folderName.constData(), 0777) != 0)
        return errno;
    folder.reset(::openat(parent.get(), folderName.constData(),
                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder.isOpen() ? 0 : errno;
}

void OutputFolder::remove()
{
    if (!folder.isOpen())
        return;
    removeContents(folder.get());
    struct stat opened, named;
    // Removal goes by name, so device and inode are compared first: a folder renamed meanwhile is
    // emptied but stays.
    if (::fstat(folder.get(), &opened) == 0 &&
        ::fstatat(parent.get(), folderName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        ::unlinkat(parent.get(), folderName.constData(), AT_REMOVEDIR);
}
