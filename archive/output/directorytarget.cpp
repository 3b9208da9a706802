#include "archive/output/directorytarget.h"

#include "archive/output/diskfile.h"
#include "archive/output/errortext.h"
#include "archive/output/openbelow.h"
#include "archive/output/outputpath.h"
#include "archive/output/placecheck.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void setFailure(OutputPlace &place, CreateCause cause, int error)
{
    place.failed = true;
    place.cause = cause;
    if (cause == CreateCause::Other)
        place.causeText = errorText(error);
}
} // namespace

DirectoryTarget::DirectoryTarget(const QString &rootPath, OutputSettings targetSettings)
    : settings(targetSettings), root(rootPath), cleanedRoot(rootComponents(rootPath))
{
    rootFd(false);
}

DirectoryTarget::DirectoryTarget(int folderFd, const QString &rootPath,
                                 OutputSettings targetSettings)
    : settings(targetSettings), root(rootPath), cleanedRoot(rootComponents(rootPath)),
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
    return openFolderBelow(top, components, count, make, cause);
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
    made.add(MadeFiles::of(st));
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
        !S_ISREG(st.st_mode) || !made.contains(MadeFiles::of(st))) {
        errno = EEXIST;
        return -1;
    }
    if (::unlinkat(folder, name.constData(), 0) != 0)
        return -1;
    made.remove(MadeFiles::of(st));
    // Fails again with EEXIST when something was put in its place meanwhile.
    return ::openat(folder, name.constData(), FileFlags, 0666);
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
        ::unlinkat(folder.get(), name.constData(), 0) == 0)
        made.remove({device, inode});
}
