#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QString>

// The output path of one entry below destination, creating the entry's folder when needed.
// @return the joined path, or an empty string when the entry would leave the destination or its
// folder cannot be created.
QString buildOutputPath(const QDir &destination, const QString &name, const QString &prefix);

// The key under which two output paths that name the same file compare equal: absolute and
// lexically cleaned, as the paths above are checked.
QString outputPathKey(const QString &outputPath);

// Where an entry of stored prefix and name goes below root, found lexically from the bytes as
// buildOutputPath finds it from text: absolute, repeated "/" collapsed, "." dropped, ".." removing
// the component before it.
struct LexicalPlace
{
    bool inside = false;      // the entry folder and the result are root itself or below it
    bool hasFolder = false;   // the prefix names a folder (it is neither empty nor ".")
    bool namesFolder = false; // the name ends in a folder ("", ".", "..", or a trailing "/")
    QByteArrayList folder;    // the cleaned entry folder, below root
    QByteArrayList result;    // the cleaned result, below root
    int folderLength = 0;     // bytes of the cleaned absolute entry folder
    int resultLength = 0;     // bytes of the cleaned absolute result
};
LexicalPlace lexicalPlace(const QString &root, const QByteArray &prefix, const QByteArray &name);
// The same, with root given as rootComponents(root): a run that places many entries below one
// root cleans it once.
LexicalPlace lexicalPlace(const QByteArrayList &root, const QByteArray &prefix,
                          const QByteArray &name);
// The components of root, absolute (against the current folder) and cleaned.
QByteArrayList rootComponents(const QString &root);
