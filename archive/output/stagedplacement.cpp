#include "archive/output/stagedplacement.h"

#include "archive/output/errortext.h"
#include "archive/output/filedescriptor.h"
#include "archive/output/openbelow.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The folder last reached, in both trees: files of one folder mostly come one after another.
struct FolderPair
{
    QByteArrayList components;
    FileDescriptor staged;
    FileDescriptor placed;
    bool valid = false;
};

bool sameFolder(const QByteArrayList &components, const QByteArrayList &folder)
{
    if (components.size() != folder.size() + 1)
        return false;
    for (int i = 0; i < folder.size(); ++i)
        if (components[i] != folder[i])
            return false;
    return true;
}

CreateCause causeOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return CreateCause::FolderInTheWay;
    if (S_ISLNK(mode))
        return CreateCause::LinkInTheWay;
    return CreateCause::FileInTheWay;
}

// Moves name from one folder to the other only where nothing is at the new name.
int renameExclusive(int from, int to, const QByteArray &name)
{
    if (::renameat2(from, name.constData(), to, name.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second name made exclusively, then the first removed.
    if (::linkat(from, name.constData(), to, name.constData(), 0) != 0)
        return errno;
    ::unlinkat(from, name.constData(), 0);
    return 0;
}

class Placing
{
public:
    Placing(int stagingFd, int targetFd, const QVector<StagedFile> &stagedFiles,
            const PlacingSettings &placingSettings)
        : staging(stagingFd), target(targetFd), files(stagedFiles), settings(placingSettings)
    {
    }

    void place(const StagedFile &file)
    {
        // Put in place already, with a folder that was missing from the target.
        if (insideMovedFolder(file.components))
            return;
        if (moveMissingFolder(file.components))
            return;
        CreateCause cause = CreateCause::Other;
        if (!reachFolder(file.components, cause)) {
            refuse(file, cause, errno);
            return;
        }
        const QByteArray &name = file.components.last();
        // Twice at most: something may appear at the name between the look and the rename.
        for (int attempt = 0; attempt < 2; ++attempt) {
            struct stat st;
            if (::fstatat(folders.placed.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    refuse(file, createCauseOf(errno), errno);
                    return;
                }
                const int error = renameExclusive(folders.staged.get(), folders.placed.get(), name);
                if (error == EEXIST)
                    continue;
                if (error != 0) {
                    refuse(file, createCauseOf(error), error);
                    return;
                }
                ++outcome.added;
                return;
            }
            if (!S_ISREG(st.st_mode)) {
                refuse(file, causeOfMode(st.st_mode), 0);
                return;
            }
            if (settings.existing != ExistingFiles::Replace) {
                ++outcome.kept;
                if (settings.existing == ExistingFiles::KeepReported && settings.kept)
                    settings.kept(file);
                return;
            }
            // Where it cannot be linked (a file of another user, with protected hard links), the
            // rename frees the old content itself.
            if (settings.oldFiles >= 0)
                ::linkat(folders.placed.get(), name.constData(), settings.oldFiles,
                         QByteArray::number(oldCount++).constData(), 0);
            // The last component is never followed: whatever stands at the name now is replaced
            // as a name, and a folder put there meanwhile refuses the rename.
            if (::renameat(folders.staged.get(), name.constData(), folders.placed.get(),
                           name.constData()) != 0) {
                const int error = errno;
                refuse(file, error == EISDIR ? CreateCause::FolderInTheWay : createCauseOf(error),
                       error);
                return;
            }
            ++outcome.replaced;
            return;
        }
        refuse(file, CreateCause::FileInTheWay, 0);
    }

    PlacingOutcome outcome;

private:
    static QByteArray joined(const QByteArrayList &components, int count)
    {
        QByteArray path = components[0];
        for (int i = 1; i < count; ++i)
            path += '/' + components[i];
        return path;
    }

    bool insideMovedFolder(const QByteArrayList &components) const
    {
        if (moved.isEmpty())
            return false;
        for (int count = 1; count < components.size(); ++count)
            if (moved.contains(joined(components, count)))
                return true;
        return false;
    }

    // Where the file's folder is missing from the target, the staged folder that is missing
    // there goes into place whole, by one rename: nothing of the target is below it, so nothing
    // is replaced, merged or kept. Into an empty folder that is a few renames for a whole site.
    bool moveMissingFolder(const QByteArrayList &components)
    {
        const int count = int(components.size()) - 1;
        if (count == 0 || (folders.valid && sameFolder(components, folders.components)))
            return false;
        FileDescriptor parent(::fcntl(target, F_DUPFD_CLOEXEC, 0));
        int depth = 0;
        for (; depth < count && parent.isOpen(); ++depth) {
            const int next = ::openat(parent.get(), components[depth].constData(), FolderFlags);
            if (next < 0)
                break;
            parent.reset(next);
        }
        // Present all the way, or something other than a missing folder on the way: file by file.
        if (!parent.isOpen() || depth == count || errno != ENOENT)
            return false;
        CreateCause cause = CreateCause::Other;
        const FileDescriptor stagedParent =
            openFolderBelow(staging, components, depth, false, cause);
        if (!stagedParent.isOpen() ||
            renameExclusive(stagedParent.get(), parent.get(), components[depth]) != 0)
            return false;
        const QByteArray folder = joined(components, depth + 1);
        moved.insert(folder);
        folders.valid = false;
        outcome.added += filesBelow(folder);
        return true;
    }

    // The staged files below folder, this one and those still to come alike: all of them went
    // with it.
    int filesBelow(const QByteArray &folder)
    {
        if (below.isEmpty()) {
            for (const StagedFile &file : files)
                for (int count = 1; count < file.components.size(); ++count)
                    ++below[joined(file.components, count)];
        }
        return below.value(folder);
    }

    bool reachFolder(const QByteArrayList &components, CreateCause &cause)
    {
        if (folders.valid && sameFolder(components, folders.components))
            return true;
        folders.valid = false;
        const int count = int(components.size()) - 1;
        folders.staged = openFolderBelow(staging, components, count, false, cause);
        if (!folders.staged.isOpen())
            return false;
        // The target's folders are made where missing, each below the one before, and a link or
        // a file on the way is the cause: never followed, never replaced.
        folders.placed = openFolderBelow(target, components, count, true, cause);
        if (!folders.placed.isOpen())
            return false;
        folders.components = components.mid(0, count);
        folders.valid = true;
        return true;
    }

    void refuse(const StagedFile &file, CreateCause cause, int error)
    {
        ++outcome.refused;
        if (!settings.refused)
            return;
        SkippedEntry entry;
        entry.name = file.name;
        entry.outputPath = file.shownPath;
        entry.reason = SkipReason::CannotCreate;
        entry.cause = cause;
        if (cause == CreateCause::Other)
            entry.detail = errorText(error);
        settings.refused(entry);
    }

    int staging;
    int target;
    const QVector<StagedFile> &files;
    const PlacingSettings &settings;
    QSet<QByteArray> moved;       // folders of the staging folder put in place whole
    QHash<QByteArray, int> below; // staged files below each folder, once a folder moved
    FolderPair folders;
    qint64 oldCount = 0;
};
} // namespace

PlacingOutcome placeStagedFiles(int staging, int target, const QVector<StagedFile> &files,
                                const PlacingSettings &settings)
{
    QElapsedTimer timer;
    timer.start();
    Placing placing(staging, target, files, settings);
    placing.outcome.files = files.size();
    for (int i = 0; i < files.size(); ++i) {
        if (settings.mayGoOn && !settings.mayGoOn(i)) {
            placing.outcome.interrupted = true;
            break;
        }
        placing.place(files[i]);
    }
    placing.outcome.nanoseconds = timer.nsecsElapsed();
    return placing.outcome;
}
