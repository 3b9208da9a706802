#pragma once

#include "archive/pipeline/heldbackpiece.h"
#include "archive/pipeline/piecetally.h"
#include "decode/contentdecoder.h"
#include "decode/framingwalker.h"

#include <memory>
#include <optional>

// Decodes one content on the reading thread piece by piece, each on its own: a piece that fails is
// dropped and tallied, and the next one is decoded as if nothing had happened. Only a framing that
// breaks ends it.
class TolerantContent : private PieceHandler
{
public:
    // heldBuffer holds each piece's output back (HeldBackPiece), kept from one content to the next.
    TolerantContent(const DecodePlan &plan, qint64 contentSize, ByteSink &out,
                    QByteArray &heldBuffer);
    ~TolerantContent() override;

    // @return false once the framing is broken: the rest is not wanted.
    bool feed(const char *data, qint64 size);
    // Everything was fed; a content cut off is never finished, and its last piece is left out.
    void finish();
    const PieceTally &tally() const { return pieces; }

private:
    StreamDecoder::Status begin(qint64 length) override;
    StreamDecoder::Status data(const char *bytes, qint64 size) override;
    StreamDecoder::Status end() override;
    QString error() const override { return QString(); }

    DecodePlan plan;
    FramingWalker walker;
    ByteSink &out;
    const int lengthField;
    qint64 started = 0; // stored bytes of the pieces begun
    DamagedPiece current;
    std::optional<HeldBackPiece> piece;
    QByteArray &heldBytes;
    PieceTally pieces;
};
