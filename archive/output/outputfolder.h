#pragma once

#include "archive/output/filedescriptor.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The output folder of one run, made new below its destination and held open as a descriptor
// from then on: the walk creates everything through it, and the clean-up removes through it, so
// neither follows the folder if it is renamed or a link is put in its place.
class OutputFolder
{
public:
    // Makes the folder name below destination; it must not exist yet.
    // @return 0, or the errno of the failure.
    int make(const QString &destination, const QString &name);
    int fd() const { return folder.get(); }

    // Removes what is below the folder opened, never following a link, then the folder itself if
    // its name still leads to it.
    void remove();

private:
    FileDescriptor parent;
    FileDescriptor folder;
    QByteArray folderName;
};

// Appends the names in the folder open as folder, "." and ".." left out.
// @return false when it cannot be listed.
bool namesIn(int folder, QVector<QByteArray> &names);

// Removes everything below the folder open as folder, never following a link.
// @return false when something could not be removed.
bool removeContents(int folder);
