#include "archive/read/backupfile.h"

#include "archive/read/optionsinference.h"
#include "archive/run/entrypolicy.h"
#include "archive/run/entryselection.h"

namespace {
constexpr qint64 MaxMetadataSize = qint64(16) << 20;
}

ArchiveOptions BackupFile::readMetadata(qint64 start, qint64 length)
{
    ArchiveOptions found;
    if (length > size() - start || !seek(start))
        found.unreadable = QStringLiteral("it is cut short");
    else if (length > MaxMetadataSize)
        found.unreadable = QStringLiteral("it is larger than 16 MiB");
    else {
        const QByteArray content = read(length);
        if (content.size() == length)
            found = optionsFromMetadata(content);
        else
            found.unreadable = QStringLiteral("it cannot be read whole");
    }
    return found;
}

void BackupFile::inferUnreadOptions(ArchiveOptions &options)
{
    std::optional<AesKey> key;
    if (!archivePassword.isEmpty())
        key.emplace(archivePassword);
    if (const std::optional<ArchiveOptions> inferred = inferOptions(*this, key)) {
        options.encrypted = inferred->encrypted;
        options.compressionType = inferred->compressionType;
        options.inferred = true;
    }
}

void BackupFile::probeOptions()
{
    archiveOptions = ArchiveOptions();

    const bool wasOpen = isOpen();
    if (!wasOpen && !open())
        return;
    const qint64 position = pos();

    // The archive's own metadata lies in the top folder. A file of the same name in a folder (a
    // plugin's package.json) decides only when the archive has no top-level one, as archives that
    // keep their metadata in a folder still need it.
    qint64 metadataStart = -1;
    qint64 metadataSize = 0;
    QString metadataPath;
    qint64 nestedStart = -1;
    qint64 nestedSize = 0;
    QString nestedPath;
    if (seek(0)) {
        while (!atEnd()) {
            EntryHeader header;
            if (!readEntryHeader(header) || header.endOfArchive)
                break;
            const QString name = header.name.trimmed();
            if (isTopLevelMetadata(name, header.prefix)) {
                metadataStart = pos();
                metadataSize = header.size;
                metadataPath = listedPath(header.rawPrefix, header.rawName);
                break;
            }
            if (nestedStart < 0 && isMetadataFile(name)) {
                nestedStart = pos();
                nestedSize = header.size;
                nestedPath = listedPath(header.rawPrefix, header.rawName);
            }
            if (!seek(pos() + header.size))
                break;
        }
    }
    const bool nested = metadataStart < 0 && nestedStart >= 0;
    if (nested) {
        metadataStart = nestedStart;
        metadataSize = nestedSize;
        metadataPath = nestedPath;
    }

    // The metadata file decides, whatever it holds. One that cannot be read whole, or is too large
    // to be metadata, is unreadable; then the first entries' content may still tell the options.
    // A file in a folder that does not read as options is no options at all: likely a plugin's
    // own, it says nothing about the backup.
    if (metadataStart >= 0) {
        ArchiveOptions found = readMetadata(metadataStart, metadataSize);
        if (found.readable() || !nested) {
            if (!found.readable())
                inferUnreadOptions(found);
            archiveOptions = found;
            archiveOptions.metadataPath = metadataPath;
            archiveOptions.nested = nested;
        }
    }

    seek(position);
    if (!wasOpen)
        close();
}
