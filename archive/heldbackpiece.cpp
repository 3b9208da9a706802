/*
 * Decodes one piece, acting as its own decoder's sink: feed() and finish() drive the decoder,
 * which calls back into write(). Output is held until finish() knows the piece decoded, so a
 * failed piece normally leaves nothing in out.
 */
#include "archive/heldbackpiece.h"

using Status = StreamDecoder::Status;

HeldBackPiece::HeldBackPiece(const DecodePlan &plan, ByteSink &output)
    : decoder(makePieceDecoder(plan)), out(output),
      passing(plan.framing == DecodePlan::Framing::Stored)
{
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
    // Past Limit the held bytes go out and later ones follow directly; a failure after this can't
    // take them back.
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
    held = QByteArray();
    return !failed;
}
