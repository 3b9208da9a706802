#include "archive/output/outputpath.h"

namespace {
// Absolute and lexically cleaned: no repeated "/", no "." components, ".." removes its parent.
QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool isWithin(const QString &cleanedPath, const QString &cleanedRoot)
{
    if (cleanedPath == cleanedRoot)
        return true;
    // Compare whole components, so that a sibling such as root + "2" is not taken for a child.
    const QString rootWithSlash =
        cleanedRoot.endsWith(QLatin1Char('/')) ? cleanedRoot : cleanedRoot + QLatin1Char('/');
    return cleanedPath.startsWith(rootWithSlash);
}

// Applies the components of path to cleaned, lexically.
void appendCleaned(QByteArrayList &cleaned, const QByteArray &path)
{
    for (const QByteArray &component : path.split('/')) {
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..") {
            if (!cleaned.isEmpty())
                cleaned.removeLast();
            continue;
        }
        cleaned.append(component);
    }
}

bool startsWith(const QByteArrayList &path, const QByteArrayList &root)
{
    if (path.size() < root.size())
        return false;
    for (int i = 0; i < root.size(); ++i)
        if (path[i] != root[i])
            return false;
    return true;
}

int absoluteLength(const QByteArrayList &components)
{
    int length = 0;
    for (const QByteArray &component : components)
        length += 1 + component.size();
    return qMax(length, 1);
}
} // namespace

QByteArrayList rootComponents(const QString &root)
{
    QByteArrayList components;
    appendCleaned(components, QFile::encodeName(cleanAbsolute(root)));
    return components;
}

LexicalPlace lexicalPlace(const QString &root, const QByteArray &prefix, const QByteArray &name)
{
    return lexicalPlace(rootComponents(root), prefix, name);
}

LexicalPlace lexicalPlace(const QByteArrayList &root, const QByteArray &prefix,
                          const QByteArray &name)
{
    LexicalPlace place;
    place.hasFolder = !prefix.isEmpty() && prefix != ".";
    QByteArrayList folder = root;
    if (place.hasFolder)
        appendCleaned(folder, prefix);
    QByteArrayList result = folder;
    appendCleaned(result, name);
    place.inside = startsWith(folder, root) && startsWith(result, root);
    if (!place.inside)
        return place;
    place.folderLength = absoluteLength(folder);
    place.resultLength = absoluteLength(result);
    place.folder = folder.mid(root.size());
    place.result = result.mid(root.size());
    const QByteArray last = name.mid(name.lastIndexOf('/') + 1);
    place.namesFolder = last.isEmpty() || last == "." || last == ".." || place.result.isEmpty();
    return place;
}

QString buildOutputPath(const QDir &destination, const QString &name, const QString &prefix)
{
    const QString root = destination.path();
    const bool hasFolder = !prefix.isEmpty() && prefix != QLatin1String(".");
    const QString folder = hasFolder ? root + QLatin1Char('/') + prefix : root;
    QString result = folder + QLatin1Char('/') + name;

    const QString cleanedRoot = cleanAbsolute(root);
    if (!isWithin(cleanAbsolute(folder), cleanedRoot) ||
        !isWithin(cleanAbsolute(result), cleanedRoot))
        return QString();

    // The folder is made from its cleaned form. Made from the joined text, a prefix that climbs
    // out through folders not there yet and back in ("a/../../out2/b/../../out") would have the
    // system make those folders on its way, outside the destination.
    const QString cleanedFolder = cleanAbsolute(folder);
    if (hasFolder && !QFileInfo(cleanedFolder).isDir() && !QDir::current().mkpath(cleanedFolder))
        return QString();
    return result;
}

QString outputPathKey(const QString &outputPath)
{
    return cleanAbsolute(outputPath);
}
