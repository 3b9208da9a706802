#pragma once

#include "decode/compressiontype.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// The metadata's boolean-like values: JSON booleans, and the strings "true" and "1" in any case.
bool jsonToBool(const QJsonValue &value);

struct ArchiveOptions
{
    bool encrypted = false;
    CompressionType compressionType = CompressionType::None;

    bool compressed() const { return compressionType != CompressionType::None; }

    // Where they come from: the metadata entry's path as listed (empty when the archive has
    // none), and whether it lies in a folder because the archive has no top-level one.
    QString metadataPath;
    bool nested = false;
    // Why the metadata cannot be read, in a few plain words; empty when it can. Then the two
    // options above are what the content of the first entries shows (inferred), or the defaults.
    QString unreadable;
    bool inferred = false;

    bool readable() const { return unreadable.isEmpty(); }
    // The metadata cannot be read and the content showed nothing: files are taken as stored, and
    // may still be compressed or encrypted.
    bool takenAsStored() const { return !readable() && !inferred; }
};

// The archive options a metadata file's content gives; the defaults when it is not a JSON object,
// with unreadable saying why.
ArchiveOptions optionsFromMetadata(const QByteArray &content);
