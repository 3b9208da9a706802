#include "decode/piecestream.h"

#include "decode/codecprofile.h"

namespace {
// Payloads up to this size are gathered whole when their codec decodes faster that way, and their
// output is held up to OutputHeld bytes; more is decoded again, as it streams, straight into the
// sink.
constexpr qint64 WholePayload = 4 << 20;
constexpr qint64 OutputHeld = 8 << 20;
constexpr int FirstCapacity = 1 << 20;
} // namespace

PieceStream::PieceStream(const DecodePlan &decodePlan)
    : plan(decodePlan), gatherPayloads(plan.framing == DecodePlan::Framing::Chunked && !plan.key &&
                                       codecProfile(plan.type).fasterWhole)
{
}

PieceStream::~PieceStream() = default;

void PieceStream::begin(qint64 length)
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
}

PieceStream::Status PieceStream::data(const char *bytes, qint64 size, ByteSink &out)
{
    if (gathering && payload.isEmpty() && size == pieceLength) {
        // The whole payload in one read: decoded from there, without gathering it first.
        decodedWhole = decodeGathered(bytes, size, out);
        return *decodedWhole == Status::Done ? Status::Ok : *decodedWhole;
    }
    if (gathering) {
        payload.append(bytes, int(size));
        return Status::Ok;
    }
    return piece->feed(bytes, size, out);
}

PieceStream::Status PieceStream::end(ByteSink &out)
{
    if (decodedWhole)
        return *decodedWhole;
    return gathering ? decodeGathered(payload.constData(), payload.size(), out)
                     : piece->finish(out);
}

// The output is written on as one block, what a failed payload gave before it failed included, as
// it would have been as it streamed.
PieceStream::Status PieceStream::decodeGathered(const char *bytes, qint64 size, ByteSink &out)
{
    ByteArraySink held(OutputHeld);
    held.bytes = std::move(output);
    held.bytes.reserve(FirstCapacity);
    held.bytes.resize(0);
    Status status = piece->decodeAll(bytes, size, held);
    if (status == Status::Stopped && held.overflowed) {
        piece = makePieceDecoder(plan);
        status = piece->feed(bytes, size, out);
        if (status == Status::Ok)
            status = piece->finish(out);
    } else if (!held.bytes.isEmpty() && !out.write(held.bytes.constData(), held.bytes.size())) {
        status = Status::Stopped;
    }
    output = std::move(held.bytes);
    return status;
}
