#pragma once

#include "decode/aesdecryptor.h"
#include "decode/compressiontype.h"
#include "decode/streamdecoder.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Encrypted content of an uncompressed archive is cut into buffers of this many stored bytes.
constexpr qint64 EncryptedSegmentSize = 512032;

// How one entry's stored content is laid out, and what undoes it.
struct DecodePlan {
    enum class Framing {
        Stored,    // the bytes are the file
        Chunked,   // 4-byte big-endian length, then one payload; payloads fill the content
        Segmented, // encrypted buffers of EncryptedSegmentSize bytes, the last one shorter
    };
    Framing framing = Framing::Stored;
    CompressionType type = CompressionType::None; // how each chunk payload is compressed
    std::optional<AesKey> key;                     // chunk payloads and segments are encrypted
};

// The plan of a content that is only decompressed, or passed through.
DecodePlan compressedContentPlan(bool decompress, const QString &entryName, CompressionType type);
// The plan of a content of an encrypted archive.
DecodePlan encryptedContentPlan(bool decompress, const QString &entryName, const QString &password,
                                CompressionType type);

// The one walker of the content framing, fed the stored content of one entry in pieces of any
// size. It knows the content's length up front, so a chunk that would reach past the end is
// refused at its header, before any of it is decoded.
class ContentDecoder : public StreamDecoder
{
public:
    ContentDecoder(const DecodePlan &plan, qint64 contentSize);
    ~ContentDecoder() override;

    Status feed(const char *data, qint64 size, ByteSink &out) override;
    Status finish(ByteSink &out) override;

private:
    Status startChunk(const char *&data, qint64 &size);
    Status endPiece(ByteSink &out);

    DecodePlan plan;
    qint64 contentSize;
    qint64 consumed = 0;
    QByteArray chunkHeader;
    std::unique_ptr<StreamDecoder> piece; // the chunk or segment being decoded
    qint64 pieceRemaining = 0;
    Status state = Status::Ok;
};

// Decodes one whole content by a plan, under the result convention.
QByteArray decodeContent(const DecodePlan &plan, const QByteArray &content, QString &error);
