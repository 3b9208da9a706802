#pragma once

#include "archive/pipeline/piecefailures.h"
#include "decode/piecestream.h"

#include <QByteArray>
#include <QString>

// Decodes the pieces (chunk payloads, encrypted segments) of one content into its output, one at a
// time, under the pipeline's policy; every stage of the pipeline decodes its pieces through it.
//
// FailTheEntry: the output goes straight out; a failure is the entry's, and the output refusing
// stops the piece. DropThePiece: each piece's output is held back until the piece has decoded
// whole, so that nothing of a damaged piece is written. More than HeldLimit bytes are not held:
// once the piece has given that much, what is held goes out and the rest follows as it comes, and
// a failure after that leaves what went out. What goes out depends only on the bytes the decoder
// gave before it finished or failed, never on how the piece was fed, so one thread and many write
// the same. Content stored as it is cannot fail: it goes straight out. A refused write is not the
// piece's failure: the output says so when it is kept.
//
// The held bytes are kept in a buffer of the caller's, from one content to the next: a fresh
// buffer for every piece would cost fresh pages from the system each time.
class PieceDecoder : private ByteSink
{
public:
    using Status = StreamDecoder::Status;
    static constexpr qint64 HeldLimit = 16 << 20;

    PieceDecoder(const DecodePlan &plan, PieceFailures failures, ByteSink &out,
                 QByteArray &heldBuffer);
    ~PieceDecoder() override;

    // A piece fed in parts: begin, feed as it comes, finish.
    void begin(qint64 length);
    // @return Ok for more; otherwise the piece failed or its output refused, and the rest of it is
    // not decoded.
    Status feed(const char *data, qint64 size);
    // @return Done when the piece decoded whole; Failed (error() says why) or Stopped otherwise.
    Status finish();
    // A piece held whole in memory, decoded at once (decodePiece): as begin, feed and finish.
    Status decodeWhole(const char *data, qint64 size);
    const QString &error() const { return failure; }

private:
    bool write(const char *data, qint64 size) override;
    ByteSink &target();
    void hold(qint64 storedLength);
    Status ended(Status status);

    const DecodePlan plan;
    const bool holding; // DropThePiece
    PieceStream stream;
    ByteSink &out;
    QByteArray &held;
    bool passing = true; // nothing is held: bytes go straight out
    Status state = Status::Ok;
    QString failure;
};
