/*
 * Opens files and folders below an open folder, and turns errno values into causes. A path is
 * first tried in one openat2 call; where that fails, folders are walked one component at a time,
 * which can also make missing ones and tell which component stopped it.
 */
#include "archive/output/openbelow.h"

#include <atomic>
#include <cerrno>
#include <climits>

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Judges by the code alone, so EEXIST is called a file even where a folder stands; causeAt looks
// at the entry itself.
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

int openBeneath(int folder, const QByteArray &path, int flags, mode_t mode)
{
    static std::atomic<bool> unavailable{false};
    // A path with a zero byte would be cut there by the system call: "a", zero, "b" would open
    // "a". This return sets no errno, so callers take -1 as a sign to go step by step.
    if (unavailable.load(std::memory_order_relaxed) || path.size() >= PATH_MAX ||
        path.contains('\0'))
        return -1;
    struct open_how how = {};
    how.flags = quint64(flags);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long opened = ::syscall(SYS_openat2, folder, path.constData(), &how, sizeof how);
    // Remembered for the whole process: ENOSYS means the kernel lacks the call, and EPERM may come
    // from a system call filter. Later calls then go straight to the slower way.
    if (opened < 0 && (errno == ENOSYS || errno == EPERM))
        unavailable.store(true, std::memory_order_relaxed);
    return int(opened);
}

FileDescriptor openFolderBelow(int top, const QByteArrayList &components, int count, bool make,
                               CreateCause &cause)
{
    // Most entries go to a folder that is there already: found in one call.
    if (count > 0) {
        // Components a, b, c with a count of 2 give "a/b".
        QByteArray path = components[0];
        for (int i = 1; i < count; ++i)
            path += '/' + components[i];
        FileDescriptor found(openBeneath(top, path, FolderFlags));
        if (found.isOpen())
            return found;
    }
    // A duplicate, because the loop closes each folder it leaves and top belongs to the caller.
    // With a count of 0 the duplicate itself is the result.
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
            // EEXIST is no failure here: someone else may have made the folder meanwhile, and the
            // open below decides whether it is usable.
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

CreateCause causeAt(int folder, const QByteArray &name, int error)
{
    // These four codes say that something is in the way but not what; ENOTDIR, for one, can come
    // from a file or an unfollowed link.
    if (error != ENOTDIR && error != ELOOP && error != EEXIST && error != EISDIR)
        return createCauseOf(error);
    struct stat st;
    // If the entry has gone meanwhile, the original code is all there is to judge by.
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return createCauseOf(error);
    if (S_ISLNK(st.st_mode))
        return CreateCause::LinkInTheWay;
    if (S_ISDIR(st.st_mode))
        return CreateCause::FolderInTheWay;
    return CreateCause::FileInTheWay;
}
