/*
 * Reads back, checks and empties folders on disk through descriptors, with names kept as raw bytes
 * throughout. A walk opens its top folder by path and reaches everything below it with calls
 * relative to the parent's descriptor, refusing links, so it cannot be led out of the folder.
 * Reading builds a map from relative path to content hash; emptying goes depth first. Whatever
 * does not fit ends in violated(), which aborts, so no caller has an error to handle.
 */
#include "fuzz/foldertree.h"

#include "archive/output/filedescriptor.h"
#include "fuzz/fuzzsupport.h"

#include <QFile>

#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using fuzzsupport::violated;

namespace {
// The names in the folder open as listed, without "." and ".."; the descriptor is closed.
QByteArrayList namesIn(FileDescriptor listed)
{
    // The names are gathered before any is acted on, so removeBelow() never deletes from a folder
    // while it is being listed.
    QByteArrayList names;
    fuzzsupport::eachName(listed.get(), [&names](const char *name, bool) {
        names.append(QByteArray(name));
        return true;
    });
    return names;
}

quint64 contentOf(int folder, const QByteArray &name)
{
    const FileDescriptor file(
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen())
        violated("cannot open a file of the output", QString::fromLocal8Bit(name));
    // The largest limit there is, so that the sink refuses no file for its size.
    fuzzsupport::FingerprintSink print(std::numeric_limits<qint64>::max());
    char buffer[1 << 16];
    ssize_t n;
    while ((n = ::read(file.get(), buffer, sizeof buffer)) > 0)
        print.write(buffer, n);
    return print.hash();
}

void addBelow(int folder, const QByteArray &path, OutputTree &tree)
{
    // Opening "." anew gives a descriptor with a read position of its own: the listing starts at
    // the first name and leaves folder usable for the calls below.
    FileDescriptor self(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!self.isOpen())
        violated("cannot open a folder of the output", QString::fromLocal8Bit(path));
    for (const QByteArray &name : namesIn(std::move(self))) {
        const QByteArray below = path.isEmpty() ? name : path + '/' + name;
        struct stat st;
        // Without following links, a link is seen as itself and reaches the abort below instead of
        // passing for its target.
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            violated("cannot stat a file of the output", QString::fromLocal8Bit(below));
        if (S_ISREG(st.st_mode)) {
            tree.insert(below, contentOf(folder, name));
        } else if (S_ISDIR(st.st_mode)) {
            // The slash marks a folder, so an empty one is recorded too: folder a holding file b
            // gives "a/" with 0 and "a/b" with its hash.
            tree.insert(below + '/', 0);
            const FileDescriptor sub(::openat(folder, name.constData(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.isOpen())
                violated("cannot open a folder of the output", QString::fromLocal8Bit(below));
            addBelow(sub.get(), below, tree);
        } else {
            violated(S_ISLNK(st.st_mode) ? "a link appeared in the output"
                                         : "something neither file nor folder in the output",
                     QString::fromLocal8Bit(below));
        }
    }
}
void removeBelow(int folder)
{
    FileDescriptor self(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!self.isOpen())
        violated("cannot open a folder of the output");
    for (const QByteArray &name : namesIn(std::move(self))) {
        // Removes files and links, the link itself and not its target; a folder makes it fail and
        // is handled below.
        if (::unlinkat(folder, name.constData(), 0) == 0)
            continue;
        FileDescriptor sub(
            ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.isOpen())
            violated("cannot remove a file of the output", QString::fromLocal8Bit(name));
        removeBelow(sub.get());
        sub.reset();
        // A folder can be removed only once empty, hence the recursion first.
        if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0)
            violated("cannot remove a folder of the output", QString::fromLocal8Bit(name));
    }
}
} // namespace

OutputTree folderTree(const QString &folder)
{
    OutputTree tree;
    const FileDescriptor opened(::open(QFile::encodeName(folder).constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.isOpen())
        violated("cannot open the output folder", folder);
    addBelow(opened.get(), QByteArray(), tree);
    return tree;
}

QByteArrayList namesIn(const QString &folder)
{
    FileDescriptor opened(::open(QFile::encodeName(folder).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.isOpen())
        violated("cannot open a scratch folder", folder);
    return namesIn(std::move(opened));
}

// Looks at one level only, and a missing allowed name is no violation.
void expectOnly(const QString &folder, const QStringList &allowed)
{
    for (const QByteArray &name : namesIn(folder))
        if (!allowed.contains(QFile::decodeName(name)))
            violated("something was written outside the output folder",
                     folder + QLatin1Char('/') + QFile::decodeName(name));
}

// The folder itself stays, ready for the next run.
void emptyFolder(const QString &folder)
{
    const FileDescriptor opened(::open(QFile::encodeName(folder).constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.isOpen())
        violated("cannot open the output folder", folder);
    removeBelow(opened.get());
}
