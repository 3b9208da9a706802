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
