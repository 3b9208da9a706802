/*
 * Decompresses one whole payload through the codec table; a type without a codec, None included,
 * fails.
 */
#include "decode/decompression.h"

#include "decode/codecprofile.h"

QByteArray decompressData(const QByteArray &data, CompressionType type, QString &error)
{
    if (const Codec *codec = codecFor(type))
        return codec->decompress(data, error);
    error = QStringLiteral("Unknown compression type");
    return {};
}
