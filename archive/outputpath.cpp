#include "archive/outputpath.h"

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
} // namespace

QString buildOutputPath(const QDir &destination, const QString &name, const QString &prefix)
{
    const QString root = destination.path();
    const bool hasFolder = !prefix.isEmpty() && prefix != QLatin1String(".");
    const QString folder = hasFolder ? root + QLatin1Char('/') + prefix : root;
    const QString result = folder + QLatin1Char('/') + name;

    const QString cleanedRoot = cleanAbsolute(root);
    if (!isWithin(cleanAbsolute(folder), cleanedRoot) ||
        !isWithin(cleanAbsolute(result), cleanedRoot))
        return QString();

    if (hasFolder && !QFileInfo(folder).isDir() && !QDir::current().mkpath(folder))
        return QString();
    return result;
}

QString outputPathKey(const QString &outputPath)
{
    return cleanAbsolute(outputPath);
}
