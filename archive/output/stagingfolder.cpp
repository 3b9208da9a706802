#include "archive/output/stagingfolder.h"

#include "archive/output/outputfolder.h"

#include <QFile>
#include <QRandomGenerator>
#include <QVector>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char StagingFolder::NamePrefix[] = ".kestrune-staging-";

namespace {
constexpr int ReadFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QByteArray randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(10, Qt::Uninitialized);
    for (char &letter : suffix)
        letter = letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
    return suffix;
}

bool sameFile(int opened, int folder, const QByteArray &name)
{
    struct stat a, b;
    return ::fstat(opened, &a) == 0 &&
           ::fstatat(folder, name.constData(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Empties the folder open as opened, then removes it by name if the name still leads to it.
bool removeFolder(int parent, const QByteArray &name, int opened)
{
    bool removed = removeContents(opened);
    if (sameFile(opened, parent, name) && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0)
        removed = false;
    return removed;
}
} // namespace

int StagingFolder::openTarget(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    target.reset(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!target.isOpen())
        return errno == ENOENT && QFile::exists(folder) ? ENOTDIR : errno;
    // Asked of the folder opened, not of its path again.
    if (::faccessat(target.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

void StagingFolder::shareTarget(const StagingFolder &other)
{
    target.reset(::fcntl(other.targetFd(), F_DUPFD_CLOEXEC, 0));
}

bool StagingFolder::removeLeftOvers(const std::function<void(const QByteArray &name)> &found)
{
    QVector<QByteArray> names;
    if (!namesIn(target.get(), names))
        return false;

    bool removed = true;
    for (const QByteArray &name : names) {
        if (!name.startsWith(NamePrefix))
            continue;
        // A link or a file of that name is not one of ours: left alone.
        FileDescriptor folder(::openat(target.get(), name.constData(), ReadFolderFlags));
        if (!folder.isOpen())
            continue;
        // Held by a run into this folder that is still going.
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        found(name);
        removed = removeFolder(target.get(), name, folder.get()) && removed;
    }
    return removed;
}

int StagingFolder::make()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = NamePrefix + randomSuffix();
        if (::mkdirat(target.get(), name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        staging.reset(::openat(target.get(), name.constData(), ReadFolderFlags));
        if (!staging.isOpen()) {
            const int error = errno;
            ::unlinkat(target.get(), name.constData(), AT_REMOVEDIR);
            return error;
        }
        stagingName = name;
        // Locked before anything is in it; a run that finds it unlocked takes it as left over.
        if (::flock(staging.get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            remove();
            return error;
        }
        return 0;
    }
    return EEXIST;
}

void StagingFolder::remove()
{
    if (!staging.isOpen())
        return;
    removeFolder(target.get(), stagingName, staging.get());
    staging.reset();
}
