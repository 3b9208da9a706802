#include "decode/contentdecoder.h"

#include "decode/chunkdecoder.h"
#include "decode/codecprofile.h"

#include <optional>

namespace {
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

std::unique_ptr<StreamDecoder> makePieceDecoder(const DecodePlan &plan)
{
    switch (plan.framing) {
    case DecodePlan::Framing::Chunked:
        return std::make_unique<ChunkDecoder>(plan.type, plan.key);
    case DecodePlan::Framing::Segmented:
        return std::make_unique<AesDecryptor>(*plan.key);
    case DecodePlan::Framing::Stored:
        break;
    }
    return std::make_unique<StoredDecoder>();
}

namespace {
// Payloads up to this size are gathered whole when their codec decodes faster that way, and their
// output is held up to OutputHeld bytes; more is decoded again, as it streams, straight into the
// sink.
constexpr qint64 WholePayload = 4 << 20;
constexpr qint64 OutputHeld = 8 << 20;
constexpr int FirstCapacity = 1 << 20;
} // namespace

// Decodes each piece as it streams past, straight into the sink; or, where the codec decodes whole
// payloads faster, gathers each payload and decodes it whole.
class ContentDecoder::InlineDecoding : public PieceHandler
{
public:
    explicit InlineDecoding(const DecodePlan &decodePlan)
        : plan(decodePlan), gatherPayloads(plan.framing == DecodePlan::Framing::Chunked &&
                                           !plan.key && codecProfile(plan.type).fasterWhole)
    {
    }

    Status begin(qint64 length) override
    {
        piece = makePieceDecoder(plan);
        gathering = gatherPayloads && length <= WholePayload;
        pieceLength = length;
        decodedWhole.reset();
        if (gathering) {
            // Reserved, the buffers keep their memory from one payload to the next.
            payload.reserve(int(qMax<qint64>(length, FirstCapacity)));
            payload.resize(0);
        }
        return Status::Ok;
    }
    Status data(const char *bytes, qint64 size) override
    {
        if (gathering && payload.isEmpty() && size == pieceLength) {
            // The whole payload in one read: decoded from there, without gathering it first.
            decodedWhole = decodeGathered(bytes, size);
            return *decodedWhole == Status::Done ? Status::Ok : *decodedWhole;
        }
        if (gathering) {
            payload.append(bytes, int(size));
            return Status::Ok;
        }
        const Status status = piece->feed(bytes, size, *sink);
        return status == Status::Done ? Status::Ok : status;
    }
    Status end() override
    {
        const Status status = decodedWhole ? *decodedWhole
                              : gathering  ? decodeGathered(payload.constData(), payload.size())
                                           : piece->finish(*sink);
        return status == Status::Done ? Status::Ok : status;
    }
    QString error() const override { return piece->error(); }
    StreamDecoder::Failure failure() const override { return piece->failure(); }

    ByteSink *sink = nullptr;

private:
    // The output is written on as one block, what a failed payload gave before it failed
    // included, as it would have been as it streamed.
    Status decodeGathered(const char *bytes, qint64 size)
    {
        ByteArraySink held(OutputHeld);
        held.bytes = std::move(output);
        held.bytes.reserve(FirstCapacity);
        held.bytes.resize(0);
        Status status = piece->decodeAll(bytes, size, held);
        if (status == Status::Stopped && held.overflowed) {
            piece = makePieceDecoder(plan);
            status = piece->feed(bytes, size, *sink);
            if (status == Status::Ok)
                status = piece->finish(*sink);
        } else if (!held.bytes.isEmpty() &&
                   !sink->write(held.bytes.constData(), held.bytes.size())) {
            status = Status::Stopped;
        }
        output = std::move(held.bytes);
        return status;
    }

    DecodePlan plan;
    const bool gatherPayloads;
    bool gathering = false;
    qint64 pieceLength = 0;
    std::optional<Status> decodedWhole; // the payload came whole and was decoded at once
    QByteArray payload;
    QByteArray output;
    std::unique_ptr<StreamDecoder> piece;
};

ContentDecoder::ContentDecoder(const DecodePlan &plan, qint64 contentSize)
    : walker(plan.framing, contentSize, EncryptedSegmentSize),
      pieces(std::make_unique<InlineDecoding>(plan))
{
}

ContentDecoder::~ContentDecoder() = default;

StreamDecoder::Status ContentDecoder::feed(const char *data, qint64 size, ByteSink &out)
{
    pieces->sink = &out;
    const Status status = walker.feed(data, size, *pieces);
    if (status == Status::Failed)
        return fail(walker.failure(), walker.error());
    return status;
}

StreamDecoder::Status ContentDecoder::finish(ByteSink &out)
{
    pieces->sink = &out;
    const Status status = walker.finish(*pieces);
    if (status == Status::Failed)
        return fail(walker.failure(), walker.error());
    return status;
}

QByteArray decodeContent(const DecodePlan &plan, const QByteArray &content, QString &error)
{
    error.clear();
    if (plan.framing == DecodePlan::Framing::Stored)
        return content;
    ContentDecoder decoder(plan, content.size());
    return decodeWhole(decoder, content, error);
}
