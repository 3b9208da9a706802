#include "archive/backupfile.h"

#include "archive/entrypolicy.h"

namespace {
constexpr qint64 MaxMetadataSize = 16 * 1024 * 1024;
}

void BackupFile::probeOptions()
{
    archiveOptions = ArchiveOptions();

    const bool wasOpen = isOpen();
    if (!wasOpen && !open(QIODevice::ReadOnly))
        return;
    const qint64 position = pos();

    if (seek(0)) {
        while (!atEnd()) {
            EntryHeader header;
            if (!readEntryHeader(header) || header.endOfArchive)
                break;
            if (!isMetadataFile(header.name.trimmed())) {
                if (!seek(pos() + header.size))
                    break;
                continue;
            }
            // The first metadata file decides, whatever it holds. One that cannot be read whole,
            // or is too large to be metadata, leaves the defaults.
            if (header.size > size() - pos() || header.size > MaxMetadataSize)
                break;
            const QByteArray content = read(header.size);
            if (content.size() == header.size) {
                archiveOptions = optionsFromMetadata(content);
            }
            break;
        }
    }

    seek(position);
    if (!wasOpen)
        close();
}
