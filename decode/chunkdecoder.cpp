/*
 * Chains decryption in front of decompression for one chunk payload. With a key, stored bytes go
 * through the decryptor into a DecryptedSink, which feeds the decompressor, which writes to the
 * caller's sink; without a key they reach the decompressor directly. The decompressor's last
 * result is kept in decompressorState, so a failure met while decrypting waits there until finish
 * reports it.
 */
#include "decode/chunkdecoder.h"

#include "decode/codecprofile.h"

std::unique_ptr<StreamDecoder> makeDecompressor(CompressionType type)
{
    const Codec *codec = codecFor(type);
    return codec ? codec->makeDecoder() : nullptr;
}

// Hands decrypted bytes on to the decompressor; after the decompressor has failed or ended, the
// rest is dropped while decryption goes on.
class ChunkDecoder::DecryptedSink : public ByteSink
{
public:
    DecryptedSink(ChunkDecoder &owner, ByteSink &next) : chunk(owner), out(next) {}

    bool write(const char *data, qint64 size) override
    {
        // True keeps the decryptor going: a decompressor that has failed, ended or is missing must
        // not cut decryption short, or a bad padding would go unreported.
        if (chunk.decompressorState != Status::Ok || !chunk.decompressor)
            return true;
        chunk.decompressorState = chunk.decompressor->feed(data, size, out);
        // Only a refusing sink stops the decryption; a failure stays in decompressorState for
        // finish.
        return chunk.decompressorState != Status::Stopped;
    }

private:
    ChunkDecoder &chunk;
    ByteSink &out;
};

ChunkDecoder::ChunkDecoder(CompressionType type, const std::optional<AesKey> &key)
    : decompressor(makeDecompressor(type))
{
    if (key)
        decryptor = std::make_unique<AesDecryptor>(*key);
}

ChunkDecoder::~ChunkDecoder() = default;

// Records the reason for a failure of the decompression side; an unknown type has no decompressor
// to ask, so it gets its own message.
StreamDecoder::Status ChunkDecoder::decompressorFailed()
{
    if (!decompressor)
        return fail(Failure::Setup, QStringLiteral("Unknown compression type"));
    return fail(decompressor->failure(), decompressor->error());
}

StreamDecoder::Status ChunkDecoder::feed(const char *data, qint64 size, ByteSink &out)
{
    if (decryptor) {
        DecryptedSink decrypted(*this, out);
        const Status status = decryptor->feed(data, size, decrypted);
        if (status == Status::Failed)
            return fail(decryptor->failure(),
                        QStringLiteral("Chunk decryption failed: %1").arg(decryptor->error()));
        // A decompressor failure is not returned here: the caller sees Ok and goes on feeding
        // until finish.
        return status == Status::Stopped ? Status::Stopped : Status::Ok;
    }
    if (!decompressor)
        return decompressorFailed();
    if (decompressorState == Status::Ok)
        decompressorState = decompressor->feed(data, size, out);
    if (decompressorState == Status::Failed)
        return decompressorFailed();
    return decompressorState == Status::Stopped ? Status::Stopped : Status::Ok;
}

StreamDecoder::Status ChunkDecoder::finish(ByteSink &out)
{
    // The decryptor can still write bytes through the sink here, so it has to finish before the
    // decompressor does. Its own failure is returned first and hides one of the decompressor.
    if (decryptor) {
        DecryptedSink decrypted(*this, out);
        const Status status = decryptor->finish(decrypted);
        if (status == Status::Failed)
            return fail(decryptor->failure(),
                        QStringLiteral("Chunk decryption failed: %1").arg(decryptor->error()));
        if (status == Status::Stopped)
            return status;
    }
    if (!decompressor)
        return decompressorFailed();
    if (decompressorState == Status::Ok)
        decompressorState = decompressor->finish(out);
    if (decompressorState == Status::Failed)
        return decompressorFailed();
    return decompressorState == Status::Stopped ? Status::Stopped : Status::Done;
}

StreamDecoder::Status ChunkDecoder::decodeAll(const char *data, qint64 size, ByteSink &out)
{
    // Decrypted bytes come in pieces: only a payload that is not encrypted is decoded whole.
    if (decryptor || !decompressor)
        return StreamDecoder::decodeAll(data, size, out);
    decompressorState = decompressor->decodeAll(data, size, out);
    if (decompressorState == Status::Failed)
        return decompressorFailed();
    return decompressorState == Status::Stopped ? Status::Stopped : Status::Done;
}
