#include "decode/codecprofile.h"

CodecProfile codecProfile(CompressionType type)
{
    switch (type) {
    case CompressionType::Zlib:
        return {6, 2 << 10, true};
    case CompressionType::Bzip2:
        return {10, 1, false};
    case CompressionType::None:
        break;
    }
    return {};
}

const char *compressionName(CompressionType type, CompressionNaming naming)
{
    switch (type) {
    case CompressionType::Zlib:
        return naming == CompressionNaming::Streams ? "zlib or gzip"
                                                    : QT_TRANSLATE_NOOP("CompressionType", "zlib");
    case CompressionType::Bzip2:
        return QT_TRANSLATE_NOOP("CompressionType", "bzip2");
    case CompressionType::None:
        break;
    }
    return "none";
}
