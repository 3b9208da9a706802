#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// What a restore into an existing folder would do to it, found from the archive's listing and the
// folder as it is now, before anything is read or written. The run itself looks again when it
// puts each file in place.
struct RestorePreview
{
    int error = 0;    // the errno when the folder cannot be opened; then nothing else is known
    int added = 0;    // files that would go where nothing is
    int replaced = 0; // files that would replace a regular file (or be kept, if the run keeps)
    int inTheWay = 0; // files that would be refused: a folder, a link or a device is where the
                      // file goes, or a file or a link where one of its folders goes
    qint64 replacedBytes = 0; // the size of the regular files that would be replaced
};

// The preview of a restore of the entries with these stored paths (BackupFile::storedPathOf;
// each path once, however often the archive holds it) into folder. Paths that an extraction
// refuses whatever the folder holds (out of it, too long) are not counted.
RestorePreview previewRestore(const QString &folder, const QVector<QByteArray> &storedPaths);
