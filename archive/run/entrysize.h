#pragma once

#include <QByteArray>
#include <QtGlobal>

// One entry's size in the archive and the size it decodes to, as a test run that counts found
// them.
struct EntrySize
{
    QByteArray storedPath; // the stored prefix and name, "/" between (BackupFile::storedPathOf)
    qint64 stored = 0;     // the size of its content in the archive
    qint64 size = -1;      // the bytes it decodes to; -1 when it did not decode whole
};
