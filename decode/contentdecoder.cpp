#include "decode/contentdecoder.h"

#include "decode/chunkdecoder.h"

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

// Decodes each piece as it streams past, straight into the sink.
class ContentDecoder::InlineDecoding : public PieceHandler
{
public:
    explicit InlineDecoding(const DecodePlan &decodePlan) : plan(decodePlan) {}

    Status begin(qint64) override
    {
        piece = makePieceDecoder(plan);
        return Status::Ok;
    }
    Status data(const char *bytes, qint64 size) override
    {
        const Status status = piece->feed(bytes, size, *sink);
        return status == Status::Done ? Status::Ok : status;
    }
    Status end() override
    {
        const Status status = piece->finish(*sink);
        return status == Status::Done ? Status::Ok : status;
    }
    QString error() const override { return piece->error(); }
    StreamDecoder::Failure failure() const override { return piece->failure(); }

    ByteSink *sink = nullptr;

private:
    DecodePlan plan;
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
