#pragma once

#include "decode/aesdecryptor.h"
#include "decode/compressiontype.h"
#include "decode/framingwalker.h"
#include "decode/streamdecoder.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Encrypted content of an uncompressed archive is cut into buffers of this many stored bytes.
constexpr qint64 EncryptedSegmentSize = 512032;

// How one stored content is laid out, and what undoes it.
struct DecodePlan
{
    // Stored: the bytes are the file. Chunked: 4-byte big-endian length, then one payload;
    // payloads fill the content. Segmented: encrypted buffers of EncryptedSegmentSize bytes, the
    // last one shorter.
    using Framing = FramingWalker::Framing;
    Framing framing = Framing::Stored;
    CompressionType type = CompressionType::None; // how each chunk payload is compressed
    std::optional<AesKey> key;                    // chunk payloads and segments are encrypted

    // Back to the plan of a content stored as it is. Field by field: GCC 12 takes the empty key of
    // a new plan moved in for one that may be used uninitialized.
    void makeStored()
    {
        framing = Framing::Stored;
        type = CompressionType::None;
        key.reset();
    }
};

// The decoder of one piece (chunk payload, segment or stored content) of a content by this plan.
// Owns everything it uses, so pieces can be decoded on any thread.
std::unique_ptr<StreamDecoder> makePieceDecoder(const DecodePlan &plan);

// Decodes one whole piece by the plan, on a decoder of its own (StreamDecoder::decodeAll): the
// one way a piece held whole in memory is decoded. On Failed, error says why.
StreamDecoder::Status decodePiece(const DecodePlan &plan, const char *data, qint64 size,
                                  ByteSink &out, QString &error);

// Decodes one stored content fed in pieces of any size, piece by piece as the framing
// walker finds them.
class ContentDecoder : public StreamDecoder
{
public:
    ContentDecoder(const DecodePlan &plan, qint64 contentSize);
    ~ContentDecoder() override;

    Status feed(const char *data, qint64 size, ByteSink &out) override;
    Status finish(ByteSink &out) override;

private:
    class InlineDecoding;

    FramingWalker walker;
    std::unique_ptr<InlineDecoding> pieces;
};

// Decodes one whole content by a plan, under the result convention.
QByteArray decodeContent(const DecodePlan &plan, const QByteArray &content, QString &error);
