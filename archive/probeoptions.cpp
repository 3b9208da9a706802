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

    // The archive's own metadata lies in the top folder. A file of the same name in a folder (a
    // plugin's package.json) decides only when the archive has no top-level one, as archives that
    // keep their metadata in a folder still need it.
    qint64 metadataStart = -1;
    qint64 metadataSize = 0;
    qint64 nestedStart = -1;
    qint64 nestedSize = 0;
    if (seek(0)) {
        while (!atEnd()) {
            EntryHeader header;
            if (!readEntryHeader(header) || header.endOfArchive)
                break;
            const QString name = header.name.trimmed();
            if (isTopLevelMetadata(name, header.prefix)) {
                metadataStart = pos();
                metadataSize = header.size;
                break;
            }
            if (nestedStart < 0 && isMetadataFile(name)) {
                nestedStart = pos();
                nestedSize = header.size;
            }
            if (!seek(pos() + header.size))
                break;
        }
    }
    if (metadataStart < 0) {
        metadataStart = nestedStart;
        metadataSize = nestedSize;
    }

    // The metadata file decides, whatever it holds. One that cannot be read whole, or is too large
    // to be metadata, leaves the defaults.
    if (metadataStart >= 0 && metadataSize <= size() - metadataStart &&
        metadataSize <= MaxMetadataSize && seek(metadataStart)) {
        const QByteArray content = read(metadataSize);
        if (content.size() == metadataSize)
            archiveOptions = optionsFromMetadata(content);
    }

    seek(position);
    if (!wasOpen)
        close();
}
