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
};

// The archive options a metadata file's content gives; the defaults when it is not a JSON object.
ArchiveOptions optionsFromMetadata(const QByteArray &content);
