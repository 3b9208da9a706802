#pragma once

#include "decode/compressiontype.h"

#include <QByteArray>
#include <QString>

// One chunk payload, by compression type.
// @return the decompressed bytes; on failure an empty array and the reason in error.
QByteArray decompressData(const QByteArray &data, CompressionType type, QString &error);
