/*
 * Sorts the files of a planned restore into new, replacing and blocked ones by looking at the
 * folder as it stands. Each stored path is first turned into its place by checkedPlace(), then its
 * parent folder is opened relative to the top descriptor, and the name itself is examined there.
 * The parent last opened is kept between files, so a run of files from one folder opens it once.
 */
#include "archive/run/restorepreview.h"

#include "archive/output/filedescriptor.h"
#include "archive/output/openbelow.h"
#include "archive/output/outputpath.h"
#include "archive/output/placecheck.h"

#include <QFile>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

RestorePreview previewRestore(const QString &folder, const QVector<QByteArray> &storedPaths)
{
    RestorePreview preview;
    // O_PATH asks for no read permission on the folder itself and suffices for fstatat;
    // O_DIRECTORY makes anything but a folder fail.
    const FileDescriptor top(
        ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top.isOpen()) {
        preview.error = errno;
        return preview;
    }
    const QByteArrayList root = rootComponents(folder);
    QSet<QByteArray> seen;
    // The folder last looked into: the files of one folder mostly come together.
    struct
    {
        QByteArrayList components;
        FileDescriptor fd;
        CreateCause cause = CreateCause::Other;
        bool valid = false;
    } last;
    for (const QByteArray &stored : storedPaths) {
        // "a/b/c.txt" splits into the prefix "a/b" and the name "c.txt"; without a slash the
        // prefix is empty.
        const int slash = stored.lastIndexOf('/');
        const QByteArray prefix = slash < 0 ? QByteArray() : stored.left(slash);
        const QByteArray name = slash < 0 ? stored : stored.mid(slash + 1);
        const OutputPlace place = checkedPlace(folder, root, prefix, name);
        // Different stored paths may land on one file; the key counts that file once.
        if (place.failed || seen.contains(place.key))
            continue;
        seen.insert(place.key);
        const QByteArrayList folderPart = place.components.mid(0, place.components.size() - 1);
        // The valid flag matters for a file directly in the top folder: its empty folder part
        // equals the initial list, though nothing has been opened yet.
        if (!last.valid || last.components != folderPart) {
            // Reset so that the cause of an earlier folder cannot decide how this one's files are
            // counted. A failed opening is kept too, and serves the next files of the same folder.
            last.cause = CreateCause::Other;
            last.fd = openFolderBelow(top.get(), place.components, int(folderPart.size()), false,
                                      last.cause);
            last.components = folderPart;
            last.valid = true;
        }
        if (!last.fd.isOpen()) {
            // A folder still to be made takes every file below it as new.
            if (last.cause == CreateCause::NoSuchFolder)
                ++preview.added;
            else
                ++preview.inTheWay;
            continue;
        }
        struct stat st;
        // Not following links makes a link count as in the way, even when it points to a regular
        // file.
        if (::fstatat(last.fd.get(), place.components.last().constData(), &st,
                      AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                ++preview.added;
            else
                ++preview.inTheWay;
        } else if (S_ISREG(st.st_mode)) {
            ++preview.replaced;
            preview.replacedBytes += st.st_size;
        } else {
            ++preview.inTheWay;
        }
    }
    return preview;
}
