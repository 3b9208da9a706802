#pragma once

#include "decode/compressiontype.h"

#include <QByteArray>
#include <QString>

// One entry's whole stored content, unframed and decompressed chunk by chunk. Returns the content
// unchanged for a metadata file, when decompress is false or when type is None.
// @return the decoded bytes; on failure an empty array and the reason in error.
QByteArray decodeCompressedContent(const QByteArray &content, bool decompress,
                                   const QString &entryName, CompressionType type, QString &error);

// One entry's whole stored content of an encrypted archive: chunks decrypted and decompressed one
// by one when decompress is true, else 512032-byte segments decrypted one by one. A metadata file
// comes back as stored.
// @return the decoded bytes; on failure an empty array and the reason in error.
QByteArray decodeEncryptedContent(const QByteArray &content, bool decompress,
                                  const QString &entryName, const QString &password,
                                  CompressionType type, QString &error);
