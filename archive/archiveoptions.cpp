/*
 * Turns the JSON of a metadata file into ArchiveOptions, starting from the defaults and returning
 * what is set so far as soon as a needed part is missing. The encryption flag is read before the
 * compression section, so a missing or malformed section still leaves that flag in force.
 */
#include "archive/archiveoptions.h"

#include <QJsonDocument>
#include <QJsonObject>

bool jsonToBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString text = value.toString().toLower();
        return text == QLatin1String("true") || text == QLatin1String("1");
    }
    // Numbers, null, arrays and objects count as false: a JSON 1 gives false where the string "1"
    // gives true.
    return false;
}

ArchiveOptions optionsFromMetadata(const QByteArray &content)
{
    ArchiveOptions options;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return options;
    const QJsonObject metadata = document.object();
    if (metadata.contains(QLatin1String("Encrypted")))
        options.encrypted = jsonToBool(metadata.value(QLatin1String("Encrypted")));
    // A missing key yields an undefined value, which is no object either, so absent and wrongly
    // typed sections leave by the same return.
    const QJsonValue compressionValue = metadata.value(QLatin1String("Compression"));
    if (!compressionValue.isObject())
        return options;
    const QJsonObject compression = compressionValue.toObject();
    if (!compression.contains(QLatin1String("Enabled")) ||
        !jsonToBool(compression.value(QLatin1String("Enabled"))) ||
        !compression.contains(QLatin1String("Type")))
        return options;
    const QString type = compression.value(QLatin1String("Type")).toString().toLower();
    if (type == QLatin1String("zlib") || type == QLatin1String("gzip"))
        options.compressionType = CompressionType::Zlib;
    else if (type == QLatin1String("bzip2"))
        options.compressionType = CompressionType::Bzip2;
    // An unknown type, or one that is not a string, arrives here with compression still None even
    // though Enabled was true.
    return options;
}
