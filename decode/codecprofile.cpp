#include "decode/codecprofile.h"

CodecProfile codecProfile(CompressionType type)
{
    switch (type) {
    case CompressionType::Zlib:
        return {6, 2 << 10};
    case CompressionType::Bzip2:
        return {10, 1};
    case CompressionType::None:
        break;
    }
    return {};
}
