#pragma once

#include <QDir>
#include <QString>

// The output path of one entry below destination, creating the entry's folder when needed.
// @return the joined path, or an empty string when the entry would leave the destination or its
// folder cannot be created.
QString buildOutputPath(const QDir &destination, const QString &name, const QString &prefix);

// The key under which two output paths that name the same file compare equal: absolute and
// lexically cleaned, as the paths above are checked.
QString outputPathKey(const QString &outputPath);
