/*
 * Sends what a piece decodes to either straight to the output or into the held buffer. Each piece
 * opens in hold(), which resets the state left by the one before, and closes in ended(), which
 * writes or drops what is held. In between, the decoder writes to target(). Feeding in parts needs
 * begin, feed and finish in that order; decodeWhole does it all in one call.
 */
#include "archive/pipeline/piecedecoder.h"

namespace {
// A buffer that grew past this for one piece is let go after it, not kept for the next.
constexpr int KeptCapacity = 2 << 20;
constexpr int FirstCapacity = 64 << 10;
} // namespace

PieceDecoder::PieceDecoder(const DecodePlan &decodePlan, PieceFailures failures, ByteSink &output,
                           QByteArray &heldBuffer)
    : plan(decodePlan), holding(failures == PieceFailures::DropThePiece), stream(decodePlan),
      out(output), held(heldBuffer)
{
}

PieceDecoder::~PieceDecoder() = default;

ByteSink &PieceDecoder::target()
{
    return holding ? static_cast<ByteSink &>(*this) : out;
}

void PieceDecoder::hold(qint64 storedLength)
{
    state = Status::Ok;
    failure.clear();
    if (!holding)
        return;
    passing = plan.framing == DecodePlan::Framing::Stored;
    if (held.capacity() > KeptCapacity)
        held = QByteArray();
    // Reserved, the buffer keeps its memory when it is emptied.
    const bool segment = plan.framing == DecodePlan::Framing::Segmented;
    // A 3 MiB segment reserves 2 MiB here, and append grows the buffer if more comes.
    held.reserve(segment ? int(qMin<qint64>(storedLength, KeptCapacity)) : FirstCapacity);
    held.resize(0);
}

bool PieceDecoder::write(const char *data, qint64 size)
{
    if (passing) {
        out.write(data, size);
        return true;
    }
    held.append(data, int(size));
    // Checked after appending: exactly 16 MiB stays held, one byte more sends everything out.
    if (held.size() > HeldLimit) {
        out.write(held.constData(), held.size());
        // Emptied so that ended() does not write these bytes a second time.
        held = QByteArray();
        passing = true;
    }
    return true;
}

void PieceDecoder::begin(qint64 length)
{
    hold(length);
    stream.begin(length);
}

PieceDecoder::Status PieceDecoder::feed(const char *data, qint64 size)
{
    if (state != Status::Ok)
        return state;
    state = stream.data(data, size, target());
    if (state == Status::Failed)
        failure = stream.error();
    return state;
}

PieceDecoder::Status PieceDecoder::finish()
{
    // A piece that already failed or stopped skips stream.end(); ended() then drops whatever is
    // still held.
    if (state != Status::Ok)
        return ended(state);
    const Status status = stream.end(target());
    if (status == Status::Failed)
        failure = stream.error();
    return ended(status);
}

PieceDecoder::Status PieceDecoder::decodeWhole(const char *data, qint64 size)
{
    hold(size);
    return ended(decodePiece(plan, data, size, target(), failure));
}

// What is held goes out when the piece decoded whole, and is dropped otherwise.
PieceDecoder::Status PieceDecoder::ended(Status status)
{
    state = status;
    if (holding) {
        if (status == Status::Done && !held.isEmpty())
            out.write(held.constData(), held.size());
        held.resize(0);
    }
    return status;
}
