#include "decode/decompression.h"

#include "decode/bzip2decoder.h"
#include "decode/zlibdecoder.h"

QByteArray decompressData(const QByteArray &data, CompressionType type, QString &error)
{
    switch (type) {
    case CompressionType::Zlib:
        return decompressZlib(data, error);
    case CompressionType::Bzip2:
        return decompressBzip2(data, error);
    case CompressionType::None:
        break;
    }
    error = QStringLiteral("Unknown compression type");
    return {};
}
