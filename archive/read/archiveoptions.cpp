#include "archive/read/archiveoptions.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int ShownTypeLength = 32;

QString unreadableJson(const QByteArray &content, const QJsonParseError &parseError)
{
    if (content.isEmpty())
        return QStringLiteral("it is empty");
    // The parser reads UTF-8 alone; a UTF-16 text shows as an illegal value at its first byte.
    if (content.startsWith("\xff\xfe") || content.startsWith("\xfe\xff"))
        return QStringLiteral("it is UTF-16 text, not UTF-8");
    return QStringLiteral("invalid JSON at byte %1: %2")
        .arg(parseError.offset)
        .arg(parseError.errorString());
}
} // namespace

bool jsonToBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString text = value.toString().toLower();
        return text == QLatin1String("true") || text == QLatin1String("1");
    }
    return false;
}

ArchiveOptions optionsFromMetadata(const QByteArray &content)
{
    ArchiveOptions options;
    // A UTF-8 byte-order mark in front is read past by the parser: such a file is readable.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        options.unreadable = unreadableJson(content, parseError);
        return options;
    }
    if (!document.isObject()) {
        options.unreadable = QStringLiteral("its top level is an array, not an object");
        return options;
    }
    const QJsonObject metadata = document.object();
    if (metadata.contains(QLatin1String("Encrypted")))
        options.encrypted = jsonToBool(metadata.value(QLatin1String("Encrypted")));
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
    else
        // Compression is on, but by what cannot be told: as damaged as a text that does not parse.
        options.unreadable = QStringLiteral("its compression type \"%1\" is not known")
                                 .arg(compression.value(QLatin1String("Type"))
                                          .toVariant()
                                          .toString()
                                          .left(ShownTypeLength));
    return options;
}
