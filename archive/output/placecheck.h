#pragma once

#include "archive/output/outputtarget.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// Where the entry of this stored prefix and name goes below the output folder root (cleanedRoot:
// rootComponents(root)), and what its path alone refuses, as the system would: a path that leads
// out of the folder, a path longer than a path may be, a folder name longer than a name may be, a
// name that names a folder. An extraction and a test run place their entries here alike, so that
// a test refuses what an extraction refuses.
OutputPlace checkedPlace(const QString &root, const QByteArrayList &cleanedRoot,
                         const QByteArray &prefix, const QByteArray &name);
