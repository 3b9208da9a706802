#pragma once

#include "decode/aesdecryptor.h"
#include "decode/compressiontype.h"
#include "decode/streamdecoder.h"

#include <memory>
#include <optional>

// The decompressor of one payload of this type; null for an unknown type.
std::unique_ptr<StreamDecoder> makeDecompressor(CompressionType type);

// Decodes the payload of one chunk: one compressed stream, encrypted first when a key is given.
//
// An encrypted payload is decrypted to its end even when its stream fails or ends early, so that a
// bad padding is what is reported, as it is when the whole payload is decrypted before it is
// decompressed.
class ChunkDecoder : public StreamDecoder
{
public:
    ChunkDecoder(CompressionType type, const std::optional<AesKey> &key);
    ~ChunkDecoder() override;

    Status feed(const char *data, qint64 size, ByteSink &out) override;
    Status finish(ByteSink &out) override;
    Status decodeAll(const char *data, qint64 size, ByteSink &out) override;

private:
    class DecryptedSink;

    Status decompressorFailed();

    std::unique_ptr<StreamDecoder> decompressor; // null for an unknown compression type
    std::unique_ptr<AesDecryptor> decryptor;
    Status decompressorState = Status::Ok;
};
