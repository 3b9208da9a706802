#include "archive/output/outputtarget.h"

#include "archive/output/filesink.h"
#include "archive/output/outputpath.h"
#include "archive/output/placecheck.h"
#include "archive/read/headerfield.h"
#include "archive/run/entryselection.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

CreateCause createCauseOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return CreateCause::PermissionDenied;
    case ENOTDIR:
    case EEXIST:
        return CreateCause::FileInTheWay;
    case EISDIR:
        return CreateCause::FolderInTheWay;
    case ELOOP:
        return CreateCause::LinkInTheWay;
    case ENAMETOOLONG:
        return CreateCause::NameTooLong;
    case ENOSPC:
        return CreateCause::NoInodesLeft;
    case EMFILE:
    case ENFILE:
        return CreateCause::TooManyOpenFiles;
    case ENOENT:
        return CreateCause::NoSuchFolder;
    default:
        return CreateCause::Other;
    }
}

QString shownOutputPath(const QString &root, const QByteArray &prefix, const QByteArray &name)
{
    const bool hasFolder = !prefix.isEmpty() && prefix != ".";
    const QString folder = hasFolder ? root + QLatin1Char('/') + shownBytes(prefix) : root;
    return folder + QLatin1Char('/') + shownBytes(name);
}

namespace {
// Folders are walked as O_PATH descriptors: enough to create and open below them, and they need
// no read permission, as a path-based walk needs none.
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Files are only ever created: O_EXCL never opens what stands at the path, be it a file linked
// from elsewhere, a FIFO or a link.
constexpr int FileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Opens path below folder in one call, the kernel refusing any link on the way (the last
// component too) and any step out of folder: where it succeeds, the walk component by component
// would have come to the same place. @return -1 on any failure (the walk then finds out why) or
// where the call is missing (kernels before 5.6, or a filter that refuses it).
int openBeneath(int folder, const QByteArray &path, int flags, mode_t mode = 0)
{
    static std::atomic<bool> unavailable{false};
    if (unavailable.load(std::memory_order_relaxed) || path.size() >= PATH_MAX ||
        path.contains('\0'))
        return -1;
    struct open_how how = {};
    how.flags = quint64(flags);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long opened = ::syscall(SYS_openat2, folder, path.constData(), &how, sizeof how);
    if (opened < 0 && (errno == ENOSYS || errno == EPERM))
        unavailable.store(true, std::memory_order_relaxed);
    return int(opened);
}

// What stands at name below folder, never following a link: the cause of a failed open there.
CreateCause causeAt(int folder, const QByteArray &name, int error)
{
    if (error != ENOTDIR && error != ELOOP && error != EEXIST && error != EISDIR)
        return createCauseOf(error);
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return createCauseOf(error);
    if (S_ISLNK(st.st_mode))
        return CreateCause::LinkInTheWay;
    if (S_ISDIR(st.st_mode))
        return CreateCause::FolderInTheWay;
    return CreateCause::FileInTheWay;
}

void setFailure(OutputPlace &place, CreateCause cause, int error)
{
    place.failed = true;
    place.cause = cause;
    if (cause == CreateCause::Other)
        place.causeText = QString::fromLocal8Bit(std::strerror(error));
}

class DiskFile : public OutputFile
{
public:
    DiskFile(DirectoryTarget &owner, const QByteArrayList &path, FileDescriptor descriptor,
             const struct stat &st)
        : target(owner), components(path), device(st.st_dev), inode(st.st_ino),
          staged(std::move(descriptor))
    {
    }

    ByteSink &sink() override { return staged; }

    bool keep() override
    {
        bool written = staged.flush();
        if (written && mtime > 0) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime), 0}};
            // A time that cannot be set leaves the file as it is.
            ::futimens(staged.descriptor(), times);
        }
        if (!staged.close() && written) {
            written = false;
            closeErrno = errno;
        }
        if (!written)
            target.removeFile(components, device, inode);
        return written;
    }

    bool outOfSpace() const override
    {
        return staged.outOfSpace() || closeErrno == ENOSPC || closeErrno == EDQUOT;
    }

    void cutBack() override
    {
        if (staged.descriptor() >= 0 && ::ftruncate(staged.descriptor(), 0) != 0) {
            // Nothing more to do: the output is reported as not decoded either way.
        }
        staged.close();
    }

    void abandon() override { staged.close(); }

    void setModificationTime(qint64 seconds) override { mtime = seconds; }
    void discard() override
    {
        cutBack();
        target.removeFile(components, device, inode);
    }

private:
    DirectoryTarget &target;
    const QByteArrayList components;
    const quint64 device;
    const quint64 inode;
    FileSink staged;
    int closeErrno = 0;
    qint64 mtime = -1;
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

DirectoryTarget::DirectoryTarget(const QString &rootPath)
    : root(rootPath), cleanedRoot(rootComponents(rootPath))
{
    rootFd(false);
}

DirectoryTarget::DirectoryTarget(int folderFd, const QString &rootPath)
    : root(rootPath), cleanedRoot(rootComponents(rootPath)),
      rootFolder(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0))
{
}

DirectoryTarget::~DirectoryTarget() = default;

int DirectoryTarget::rootFd(bool makeWhenMissing)
{
    if (rootFolder.isOpen())
        return rootFolder.get();
    const QByteArray path = QFile::encodeName(root);
    rootFolder.reset(::open(path.constData(), FolderFlags));
    if (!rootFolder.isOpen() && errno == ENOENT && makeWhenMissing && QDir::current().mkpath(root))
        rootFolder.reset(::open(path.constData(), FolderFlags));
    return rootFolder.get();
}

FileDescriptor DirectoryTarget::openFolder(const QByteArrayList &components, int count, bool make,
                                           CreateCause &cause)
{
    const int top = rootFd(make && count > 0);
    if (top < 0) {
        cause = createCauseOf(errno);
        return FileDescriptor();
    }
    // Most entries go to a folder that is there already: found in one call.
    if (count > 0) {
        QByteArray path = components[0];
        for (int i = 1; i < count; ++i)
            path += '/' + components[i];
        FileDescriptor found(openBeneath(top, path, FolderFlags));
        if (found.isOpen())
            return found;
    }
    FileDescriptor folder(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    if (!folder.isOpen()) {
        cause = createCauseOf(errno);
        return FileDescriptor();
    }
    for (int i = 0; i < count; ++i) {
        const QByteArray &name = components[i];
        // Opened first: a folder that is there already costs no mkdir.
        int next = ::openat(folder.get(), name.constData(), FolderFlags);
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
                cause = causeAt(folder.get(), name, errno);
                return FileDescriptor();
            }
            next = ::openat(folder.get(), name.constData(), FolderFlags);
        }
        if (next < 0) {
            cause = causeAt(folder.get(), name, errno);
            return FileDescriptor();
        }
        folder.reset(next);
    }
    return folder;
}

OutputPlace DirectoryTarget::locate(const QByteArray &prefix, const QByteArray &name)
{
    return checkedPlace(root, cleanedRoot, prefix, name);
}

std::unique_ptr<OutputFile> DirectoryTarget::create(OutputPlace &place)
{
    // A name that cannot be a file still has its folder made, as for any entry.
    if (place.failed) {
        makeFolder(place);
        return nullptr;
    }
    // The entry's folder is made first where the file does not go into it or below it: a name
    // whose ".." leads out of it ("p" and "../x") still has it made, as the walk below makes it.
    const QByteArrayList &entryFolder = place.folderToMake;
    if (!entryFolder.isEmpty() &&
        (entryFolder.size() >= place.components.size() ||
         !std::equal(entryFolder.cbegin(), entryFolder.cend(), place.components.cbegin())) &&
        !makeFolder(place))
        return nullptr;
    const int top = rootFd(place.components.size() > 1);
    // Most outputs go to a folder that is there already: created in one call. Where that fails,
    // the walk below makes the missing folders, replaces the file of an earlier entry of the same
    // path, or finds out why.
    FileDescriptor file(top < 0 ? -1 : openBeneath(top, place.key, FileFlags, 0666));
    if (!file.isOpen()) {
        CreateCause cause = CreateCause::Other;
        if (!makeFolder(place))
            return nullptr;
        const FileDescriptor folder =
            openFolder(place.components, place.components.size() - 1, false, cause);
        if (!folder.isOpen()) {
            setFailure(place, cause, errno);
            return nullptr;
        }
        const QByteArray &name = place.components.last();
        file.reset(createExclusive(folder.get(), name));
        if (!file.isOpen()) {
            const int error = errno;
            setFailure(place, causeAt(folder.get(), name, error), error);
            return nullptr;
        }
    }
    struct stat st;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        setFailure(place, CreateCause::FileInTheWay, 0);
        return nullptr;
    }
    {
        const std::lock_guard<std::mutex> lock(madeMutex);
        made.insert({quint64(st.st_dev), quint64(st.st_ino)});
    }
    return std::make_unique<DiskFile>(*this, place.components, std::move(file), st);
}

int DirectoryTarget::createExclusive(int folder, const QByteArray &name)
{
    const int created = ::openat(folder, name.constData(), FileFlags, 0666);
    if (created >= 0 || errno != EEXIST)
        return created;
    // Only a file this run made gives way, and only its name goes: another name of it (one linked
    // to it meanwhile) keeps what it holds. Anything else was put there by someone else.
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || !madeHere({quint64(st.st_dev), quint64(st.st_ino)})) {
        errno = EEXIST;
        return -1;
    }
    if (::unlinkat(folder, name.constData(), 0) != 0)
        return -1;
    {
        const std::lock_guard<std::mutex> lock(madeMutex);
        made.erase({quint64(st.st_dev), quint64(st.st_ino)});
    }
    // Fails again with EEXIST when something was put in its place meanwhile.
    return ::openat(folder, name.constData(), FileFlags, 0666);
}

bool DirectoryTarget::madeHere(const FileId &id) const
{
    const std::lock_guard<std::mutex> lock(madeMutex);
    return made.count(id) > 0;
}

bool DirectoryTarget::makeFolder(OutputPlace &place)
{
    if (place.folderToMake.isEmpty())
        return !place.failed;
    CreateCause cause = CreateCause::Other;
    const FileDescriptor folder =
        openFolder(place.folderToMake, place.folderToMake.size(), true, cause);
    place.folderToMake.clear();
    // A folder that cannot be made is the cause, before anything the name itself fails for.
    if (!folder.isOpen()) {
        setFailure(place, cause, errno);
        return false;
    }
    return !place.failed;
}

void DirectoryTarget::removeFile(const QByteArrayList &components, quint64 device, quint64 inode)
{
    CreateCause cause = CreateCause::Other;
    const FileDescriptor folder = openFolder(components, components.size() - 1, false, cause);
    if (!folder.isOpen())
        return;
    const QByteArray &name = components.last();
    struct stat st;
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        quint64(st.st_dev) == device && quint64(st.st_ino) == inode &&
        ::unlinkat(folder.get(), name.constData(), 0) == 0) {
        const std::lock_guard<std::mutex> lock(madeMutex);
        made.erase({device, inode});
    }
}

OutputPlace DiscardTarget::locate(const QByteArray &prefix, const QByteArray &name)
{
    OutputPlace place;
    place.storedPath = listedPath(prefix, name);
    return place;
}

std::unique_ptr<OutputFile> DiscardTarget::create(OutputPlace &)
{
    return std::make_unique<DiscardFile>();
}
