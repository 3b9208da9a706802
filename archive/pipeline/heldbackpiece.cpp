#include "archive/pipeline/heldbackpiece.h"

using Status = StreamDecoder::Status;

namespace {
// A buffer that grew past this for one piece is let go after it, not kept for the next.
constexpr int KeptCapacity = 2 << 20;
constexpr int FirstCapacity = 64 << 10;
} // namespace

HeldBackPiece::HeldBackPiece(const DecodePlan &plan, qint64 storedLength, ByteSink &output,
                             QByteArray &buffer)
    : decoder(makePieceDecoder(plan)), out(output), held(buffer),
      passing(plan.framing == DecodePlan::Framing::Stored)
{
    if (held.capacity() > KeptCapacity)
        held = QByteArray();
    // Reserved, the buffer keeps its memory when it is emptied.
    const bool segment = plan.framing == DecodePlan::Framing::Segmented;
    held.reserve(segment ? int(qMin<qint64>(storedLength, KeptCapacity)) : FirstCapacity);
    held.resize(0);
}

HeldBackPiece::~HeldBackPiece() = default;

bool HeldBackPiece::write(const char *data, qint64 size)
{
    total += size;
    if (passing) {
        out.write(data, size);
        return true;
    }
    held.append(data, int(size));
    if (held.size() > Limit) {
        out.write(held.constData(), held.size());
        held = QByteArray();
        passing = true;
    }
    return true;
}

void HeldBackPiece::feed(const char *data, qint64 size)
{
    if (!failed && decoder->feed(data, size, *this) == Status::Failed)
        failed = true;
}

bool HeldBackPiece::finish()
{
    if (!failed && decoder->finish(*this) == Status::Failed)
        failed = true;
    if (!failed && !held.isEmpty())
        out.write(held.constData(), held.size());
    held.resize(0);
    return !failed;
}
