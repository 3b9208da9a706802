#pragma once

#include "decode/compressiontype.h"

#include <QByteArray>
#include <QString>

// One entry's whole stored content, unframed and decompressed chunk by chunk. Returns the content
// unchanged for a metadata file, when decompress is false or when type is None.
// @return the decoded bytes; on failure an empty array and the reason in error.
QByteArray decodeCompressedContent(const QByteArray &content, bool decompress,
                                   const QString &entryName, CompressionType type, QString &error);

// One chunk payload, by compression type.
// @return the decompressed bytes; on failure an empty array and the reason in error.
QByteArray decompressData(const QByteArray &data, CompressionType type, QString &error);
