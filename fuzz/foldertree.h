#pragma once

// The outputs that a run left in a folder on disk, read back for the extract fuzzer.

#include "fuzz/memorytarget.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

// Every folder and file below folder, in the form of MemoryTarget::tree(), names taken as the
// bytes they are. A symbolic link or anything else that is neither a file nor a folder aborts the
// process.
OutputTree folderTree(const QString &folder);

// Removes everything below folder, names taken as bytes (QDir::removeRecursively passes over a
// name that is not valid in the locale's encoding).
void emptyFolder(const QString &folder);

// The names in folder, as bytes, without "." and "..".
QByteArrayList namesIn(const QString &folder);

// Aborts the process when folder holds anything but the names allowed.
void expectOnly(const QString &folder, const QStringList &allowed);
