/*
 * Keeps one table row per codec and answers lookups by compression type from it. The other lookups
 * go through codecFor and fall back to neutral values for a type without a row.
 */
#include "decode/codecprofile.h"

#include "decode/bzip2decoder.h"
#include "decode/zlibdecoder.h"

namespace {
// Gives every decoder class the same function signature, which the table's makeDecoder pointer
// needs.
template <typename Decoder> std::unique_ptr<StreamDecoder> make()
{
    return std::make_unique<Decoder>();
}

// Every compression type but none.
const Codec Codecs[] = {
    {CompressionType::Zlib,
     QT_TRANSLATE_NOOP("CompressionType", "zlib"),
     "zlib or gzip",
     {6, 2 << 10, true},
     make<ZlibDecoder>,
     decompressZlib},
    {CompressionType::Bzip2,
     QT_TRANSLATE_NOOP("CompressionType", "bzip2"),
     "bzip2",
     {10, 1, false},
     make<Bzip2Decoder>,
     decompressBzip2},
};
} // namespace

// The row returned is static, so callers may keep the pointer.
const Codec *codecFor(CompressionType type)
{
    for (const Codec &codec : Codecs)
        if (codec.type == type)
            return &codec;
    return nullptr;
}

CodecProfile codecProfile(CompressionType type)
{
    const Codec *codec = codecFor(type);
    return codec ? codec->profile : CodecProfile();
}

const char *compressionName(CompressionType type, CompressionNaming naming)
{
    const Codec *codec = codecFor(type);
    if (!codec)
        return "none";
    return naming == CompressionNaming::Streams ? codec->streams : codec->name;
}
