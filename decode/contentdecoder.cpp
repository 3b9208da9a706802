/*
 * Carries out a decode plan, on one piece or on a whole content. ContentDecoder gives stored bytes
 * to its walker, which finds where pieces begin and end and calls InlineDecoding; that passes them
 * to a PieceStream, whose output goes to the sink of the current feed or finish. makePieceDecoder
 * chooses the decoder of a single piece from the plan's framing.
 */
#include "decode/contentdecoder.h"

#include "decode/chunkdecoder.h"
#include "decode/piecestream.h"

namespace {
// Stored content is written through unchanged.
class StoredDecoder : public StreamDecoder
{
public:
    Status feed(const char *data, qint64 size, ByteSink &out) override
    {
        // An empty feed never reaches the sink, so it cannot end in Stopped.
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
        // A segmented plan must have its key set; for chunks the key is optional, and ChunkDecoder
        // tests it.
        return std::make_unique<AesDecryptor>(*plan.key);
    case DecodePlan::Framing::Stored:
        break;
    }
    return std::make_unique<StoredDecoder>();
}

StreamDecoder::Status decodePiece(const DecodePlan &plan, const char *data, qint64 size,
                                  ByteSink &out, QString &error)
{
    const std::unique_ptr<StreamDecoder> decoder = makePieceDecoder(plan);
    const StreamDecoder::Status status = decoder->decodeAll(data, size, out);
    if (status == StreamDecoder::Status::Failed)
        error = decoder->error();
    return status;
}

// Hands each piece the walker finds to the piece stream, into the sink of the call being served.
class ContentDecoder::InlineDecoding : public PieceHandler
{
public:
    explicit InlineDecoding(const DecodePlan &plan) : stream(plan) {}

    Status begin(qint64 length) override
    {
        stream.begin(length);
        return Status::Ok;
    }
    Status data(const char *bytes, qint64 size) override
    {
        return continued(stream.data(bytes, size, *sink));
    }
    Status end() override { return continued(stream.end(*sink)); }
    QString error() const override { return stream.error(); }
    StreamDecoder::Failure failure() const override { return stream.failure(); }

    // PieceHandler's calls carry no sink, so feed and finish set it before each walker call; it is
    // valid only during that call.
    ByteSink *sink = nullptr;

private:
    // A piece done is the content going on.
    static Status continued(Status status) { return status == Status::Done ? Status::Ok : status; }

    PieceStream stream;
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
    // A piece's failure comes back through the walker, which has copied the reason from the
    // handler, so framing and decoding errors are both read from one place.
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
    // QByteArray shares its data, so stored content is returned without copying the bytes.
    if (plan.framing == DecodePlan::Framing::Stored)
        return content;
    ContentDecoder decoder(plan, content.size());
    return decodeWhole(decoder, content, error);
}
