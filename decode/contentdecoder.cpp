#include "decode/contentdecoder.h"

#include "decode/chunkdecoder.h"
#include "decode/metadata.h"

#include <QtEndian>

namespace {
constexpr int ChunkHeaderLength = 4;

// Stored content is written through unchanged.
class StoredDecoder : public StreamDecoder
{
public:
    Status feed(const char *data, qint64 size, ByteSink &out) override
    {
        return size > 0 && !out.write(data, size) ? Status::Stopped : Status::Ok;
    }
    Status finish(ByteSink &) override { return Status::Done; }
};
} // namespace

DecodePlan compressedContentPlan(bool decompress, const QString &entryName, CompressionType type)
{
    DecodePlan plan;
    if (isMetadataFile(entryName) || !decompress || type == CompressionType::None)
        return plan;
    plan.framing = DecodePlan::Framing::Chunked;
    plan.type = type;
    return plan;
}

DecodePlan encryptedContentPlan(bool decompress, const QString &entryName, const QString &password,
                                CompressionType type)
{
    DecodePlan plan;
    if (isMetadataFile(entryName))
        return plan;
    if (decompress) {
        if (type == CompressionType::None)
            return plan;
        plan.framing = DecodePlan::Framing::Chunked;
        plan.type = type;
        if (!password.isEmpty())
            plan.key.emplace(password);
        return plan;
    }
    if (password.isEmpty())
        return plan;
    plan.framing = DecodePlan::Framing::Segmented;
    plan.key.emplace(password);
    return plan;
}

ContentDecoder::ContentDecoder(const DecodePlan &decodePlan, qint64 size)
    : plan(decodePlan), contentSize(size)
{
    if (plan.framing == DecodePlan::Framing::Stored) {
        piece = std::make_unique<StoredDecoder>();
        pieceRemaining = contentSize;
    }
}

ContentDecoder::~ContentDecoder() = default;

StreamDecoder::Status ContentDecoder::startChunk(const char *&data, qint64 &size)
{
    if (chunkHeader.isEmpty() && contentSize - consumed < ChunkHeaderLength)
        return state = fail(QStringLiteral("Incomplete chunk header"));
    const qint64 take = qMin<qint64>(ChunkHeaderLength - chunkHeader.size(), size);
    chunkHeader.append(data, int(take));
    data += take;
    size -= take;
    consumed += take;
    if (chunkHeader.size() < ChunkHeaderLength)
        return state;
    const quint32 length = qFromBigEndian<quint32>(chunkHeader.constData());
    chunkHeader.clear();
    // Both sides are 64-bit, so no length can wrap around.
    if (length == 0 || qint64(length) > contentSize - consumed)
        return state = fail(QStringLiteral("Invalid chunk size"));
    piece = std::make_unique<ChunkDecoder>(plan.type, plan.key);
    pieceRemaining = length;
    return state;
}

StreamDecoder::Status ContentDecoder::endPiece(ByteSink &out)
{
    const Status status = piece->finish(out);
    if (status == Status::Failed)
        return state = fail(piece->error());
    if (status == Status::Stopped)
        return state = status;
    piece.reset();
    return state;
}

StreamDecoder::Status ContentDecoder::feed(const char *data, qint64 size, ByteSink &out)
{
    while (state == Status::Ok && size > 0) {
        if (consumed >= contentSize)
            return state = fail(QStringLiteral("Content longer than its recorded size"));
        if (!piece) {
            if (plan.framing == DecodePlan::Framing::Chunked) {
                if (startChunk(data, size) != Status::Ok || !piece)
                    continue;
            } else {
                piece = std::make_unique<AesDecryptor>(*plan.key);
                pieceRemaining = qMin(contentSize - consumed, EncryptedSegmentSize);
            }
        }
        const qint64 take = qMin(size, pieceRemaining);
        const Status status = piece->feed(data, take, out);
        data += take;
        size -= take;
        consumed += take;
        pieceRemaining -= take;
        if (status == Status::Failed)
            return state = fail(piece->error());
        if (status == Status::Stopped)
            return state = status;
        if (pieceRemaining == 0 && plan.framing != DecodePlan::Framing::Stored)
            endPiece(out);
    }
    return state;
}

StreamDecoder::Status ContentDecoder::finish(ByteSink &out)
{
    if (state != Status::Ok)
        return state;
    if (consumed < contentSize || !chunkHeader.isEmpty())
        return state = fail(QStringLiteral("Content shorter than its recorded size"));
    if (piece && endPiece(out) != Status::Ok)
        return state;
    return state = Status::Done;
}

QByteArray decodeContent(const DecodePlan &plan, const QByteArray &content, QString &error)
{
    error.clear();
    if (plan.framing == DecodePlan::Framing::Stored)
        return content;
    ContentDecoder decoder(plan, content.size());
    return decodeWhole(decoder, content, error);
}
