// buildOutputPath against a scratch root: an accepted path must stay inside the root once cleaned,
// and no folder may appear outside it.
#include "archive/output/filedescriptor.h"
#include "archive/output/outputpath.h"
#include "archive/read/entryheader.h"
#include "archive/read/headerfield.h"
#include "fuzz/fuzzsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using fuzzsupport::violated;

namespace {
QString base;    // the fuzzer's own folder; holds a/b/out and nothing else
QString workDir; // base/a/b, the current directory
QString root;    // base/a/b/out

// An independent lexical cleaning: absolute against the current directory, no empty or "."
// components, ".." removing the one before it.
QString cleaned(const QString &path)
{
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : workDir + u'/' + path;
    QStringList parts;
    for (const QString &part : absolute.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return u'/' + parts.join(QLatin1Char('/'));
}

bool within(const QString &path)
{
    return path == root || path.startsWith(root + u'/');
}

// The folder holds the one name given and nothing else.
void expectOnly(const QString &folder, const char *name, const char *what)
{
    const FileDescriptor opened(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
    if (!opened.isOpen())
        violated("cannot open a folder of the scratch folder", folder);
    fuzzsupport::eachName(opened.get(), [&](const char *found, bool) {
        if (std::strcmp(found, name) != 0)
            violated(what, folder + u'/' + QFile::decodeName(found));
        return true;
    });
}

// The first name in the open folder, or an empty one.
QByteArray firstName(int folder, bool &isFolder)
{
    QByteArray name;
    fuzzsupport::eachName(folder, [&](const char *found, bool foundFolder) {
        name = found;
        isFolder = foundFolder;
        return false;
    });
    return name;
}

// Empties the root through descriptors, folder by folder: a chain of folders thousands deep costs
// as many steps, where removing it by path walks the whole path at every step.
void emptyRoot()
{
    FileDescriptor folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY));
    std::vector<QByteArray> descended; // the folders entered below the root, outermost first
    while (folder.isOpen()) {
        bool isFolder = false;
        const QByteArray name = firstName(folder.get(), isFolder);
        if (!name.isEmpty()) {
            FileDescriptor inner(isFolder ? ::openat(folder.get(), name.constData(),
                                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW)
                                          : -1);
            if (inner.isOpen()) {
                folder = std::move(inner);
                descended.push_back(name);
            } else if (::unlinkat(folder.get(), name.constData(), 0) != 0) {
                violated("cannot remove a file below the scratch root", QFile::decodeName(name));
            }
            continue;
        }
        if (descended.empty())
            break;
        folder = FileDescriptor(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY));
        if (!folder.isOpen() ||
            ::unlinkat(folder.get(), descended.back().constData(), AT_REMOVEDIR) != 0)
            violated("cannot remove a folder below the scratch root");
        descended.pop_back();
    }
    if (!folder.isOpen())
        violated("cannot open the scratch root");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::initialise();
    base = fuzzsupport::scratchFolder() + QStringLiteral("/paths");
    workDir = base + QStringLiteral("/a/b");
    root = workDir + QStringLiteral("/out");
    if (!QDir().mkpath(root))
        violated("cannot create the scratch root");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Entered at the first input, not at initialisation: with -jobs the process that only starts
    // the others initialises too, and their logs would go to its working folder.
    static const bool entered = QDir::setCurrent(workDir);
    if (!entered)
        violated("cannot enter the scratch folder");
    if (size == 0)
        return 0;
    // First byte: how the destination is written; then name, a zero byte, prefix, as the header
    // fields would hold them.
    const unsigned flags = data[0];
    // No more than one whole name, its zero byte and one whole prefix.
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1,
                          int(qMin<size_t>(size - 1, NameLength + 1 + PrefixLength)));
    const int split = rest.indexOf('\0');
    QByteArray nameField = (split < 0 ? rest : rest.left(split)).left(255);
    QByteArray prefixField = (split < 0 ? QByteArray() : rest.mid(split + 1)).left(4096);
    nameField.append(QByteArray(255 - nameField.size(), '\0'));
    prefixField.append(QByteArray(4096 - prefixField.size(), '\0'));
    const QString name = headerField(nameField, 0, 255);
    const QString prefix = headerField(prefixField, 0, 4096);

    static const char *const destinations[] = {nullptr,    "out",  "./out",
                                               "../b/out", "out/", "out//"};
    const char *written = destinations[flags % 6];
    const QString destination = written ? QString::fromLatin1(written) : root;

    const QString result = buildOutputPath(QDir(destination), name, prefix);
    if (!result.isEmpty()) {
        const bool hasFolder = !prefix.isEmpty() && prefix != QLatin1String(".");
        const QString folder = hasFolder ? destination + u'/' + prefix : destination;
        if (!within(cleaned(folder)) || !within(cleaned(result)))
            violated("an accepted path leaves the root", result);
    }

    // Below the root anything may be made; outside it only the folders that lead to it. Whatever
    // lies below the root is within it by its path, so only the folders around it are listed.
    expectOnly(fuzzsupport::scratchFolder(), "paths",
               "something was created next to the scratch folder");
    expectOnly(base, "a", "something was created outside the root");
    expectOnly(base + QStringLiteral("/a"), "b", "something was created outside the root");
    expectOnly(workDir, "out", "something was created outside the root");
    if (!QFileInfo(root).isDir())
        violated("the scratch root is gone");
    emptyRoot();
    return 0;
}
