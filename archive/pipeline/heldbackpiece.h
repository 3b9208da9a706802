#pragma once

#include "decode/contentdecoder.h"

#include <QByteArray>

#include <memory>

// Decodes one piece (a chunk payload, an encrypted segment) with its output held back until the
// piece has decoded whole, so that nothing of a damaged piece is written. More than Limit bytes are
// not held: once the piece has given that much, what is held goes out and the rest follows as it
// comes, and a failure after that leaves what went out. What goes out depends only on the bytes the
// decoder gave before it finished or failed, never on how the piece was fed, so one thread and
// many write the same. Content stored as it is cannot fail: it goes straight out.
//
// A refused write is not the piece's failure: the output says so when it is kept.
//
// The bytes are held in a buffer of the caller's, kept from one piece to the next: a fresh buffer
// for every piece would cost fresh pages from the system each time.
class HeldBackPiece : private ByteSink
{
public:
    static constexpr qint64 Limit = 16 << 20;

    // storedLength: the piece's stored bytes, which an encrypted segment's output never exceeds.
    HeldBackPiece(const DecodePlan &plan, qint64 storedLength, ByteSink &out, QByteArray &buffer);
    ~HeldBackPiece() override;

    void feed(const char *data, qint64 size);
    // The piece's input is complete. @return true when it decoded whole: what is held goes out.
    // False: it failed, and what is held is dropped.
    bool finish();
    // The bytes the piece has given so far, held or not.
    qint64 produced() const { return total; }

private:
    bool write(const char *data, qint64 size) override;

    std::unique_ptr<StreamDecoder> decoder;
    ByteSink &out;
    QByteArray &held;
    bool passing; // nothing is held: bytes go straight out
    bool failed = false;
    qint64 total = 0;
};
