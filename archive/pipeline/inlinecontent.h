#pragma once

#include "archive/pipeline/contentoutcome.h"
#include "archive/pipeline/piecedecoder.h"
#include "decode/framingwalker.h"

// Decodes one content on the reading thread as it streams past, piece by piece as the framing
// walker finds them, under the pipeline's policy.
class InlineContent : private PieceHandler
{
public:
    // heldBuffer holds each piece's output back (PieceDecoder), kept from one content to the next.
    InlineContent(const DecodePlan &plan, qint64 contentSize, PieceFailures failures, ByteSink &out,
                  QByteArray &heldBuffer);
    ~InlineContent() override;

    // @return false once the content is found broken: the rest is not wanted.
    bool feed(const char *data, qint64 size);
    // Everything was fed; a content cut off is never finished, and its last piece is left out.
    void finish();
    // The content is done, whole or cut off (see ContentOutcome::cutOffStored).
    void done();
    const ContentOutcome &outcome() const { return content; }

private:
    StreamDecoder::Status begin(qint64 length) override;
    StreamDecoder::Status data(const char *bytes, qint64 size) override;
    StreamDecoder::Status end() override;
    QString error() const override { return piece.error(); }
    void walkFailed();

    const PieceFailures failures;
    FramingWalker walker;
    PieceDecoder piece;
    const int lengthField;
    const bool stored;
    qint64 started = 0;  // stored bytes of the pieces begun
    qint64 pieceFed = 0; // bytes of the piece begun last, while it has not ended
    bool inPiece = false;
    DamagedPiece current;
    ContentOutcome content;
};
