#pragma once

#include "archive/run/walkoutcome.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QSet>

// The files and folders a run's entries make below a new output folder, known from their paths
// alone: what a folder or a file would find in its way there, as the disk would say it. Paths are
// cleaned components below the output folder. Each is held once, joined with "/", so that an
// entry costs a lookup or two whatever the number of entries before it.
class PlannedTree
{
public:
    // Makes the folder at components with all missing parents. @return false, with cause, at the
    // first one that a file holds or whose name is too long; the ones before it stay made.
    bool makeFolder(const QByteArrayList &components, CreateCause &cause);
    // Creates the file at components (not empty), replacing a file there. @return false, with
    // cause, when a folder on its way is a file or was never made, or a folder is at its place.
    bool createFile(const QByteArrayList &components, CreateCause &cause);

private:
    // The file name below folder (cleaned, "/"-joined, empty for the output folder), its way clear.
    bool createAt(const QByteArray &folder, const QByteArray &name, CreateCause &cause);

    QSet<QByteArray> folders; // with every parent of each
    QSet<QByteArray> files;
};
