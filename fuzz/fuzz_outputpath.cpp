// buildOutputPath against a scratch root: an accepted path must stay inside the root once cleaned,
// and no folder may appear outside it.
#include "archive/headerfield.h"
#include "archive/outputpath.h"
#include "fuzz/fuzzsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QStringList>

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

void resetRoot()
{
    QDir(root).removeRecursively();
    if (!QDir().mkpath(root))
        violated("cannot recreate the scratch root");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::initialise();
    base = fuzzsupport::scratchFolder() + QStringLiteral("/paths");
    workDir = base + QStringLiteral("/a/b");
    root = workDir + QStringLiteral("/out");
    resetRoot();
    if (!QDir::setCurrent(workDir))
        violated("cannot enter the scratch folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // First byte: how the destination is written; then name, a zero byte, prefix, as the header
    // fields would hold them.
    const unsigned flags = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1,
                          int(qMin<size_t>(size - 1, 8192)));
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

    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString found = it.next();
        if (found != base + QStringLiteral("/a") && found != workDir && !within(found))
            violated("something was created outside the root", found);
    }
    const QStringList outside =
        QDir(fuzzsupport::scratchFolder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : outside)
        if (entry != QLatin1String("paths"))
            violated("something was created next to the scratch folder", entry);
    resetRoot();
    return 0;
}
