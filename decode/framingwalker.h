#pragma once

#include "decode/streamdecoder.h"

#include <QByteArray>
#include <QString>

// Receives the pieces of one content, as the framing walker finds them: a chunk payload, an
// encrypted segment, or the whole of a stored content.
class PieceHandler
{
public:
    virtual ~PieceHandler() = default;
    virtual StreamDecoder::Status begin(qint64 length) = 0;
    virtual StreamDecoder::Status data(const char *data, qint64 size) = 0;
    virtual StreamDecoder::Status end() = 0;
    // Why the last call failed.
    virtual QString error() const = 0;
    virtual StreamDecoder::Failure failure() const { return StreamDecoder::Failure::Corrupt; }
};

// The content framing, in one place: chunks of a 4-byte big-endian length and a payload that fill
// the content exactly; encrypted segments of a fixed size, the last one shorter; or one stored
// piece. It knows the content's length up front, so a chunk that would reach past the end is
// refused at its header, before any of it is handed on.
class FramingWalker
{
public:
    enum class Framing
    {
        Stored,
        Chunked,
        Segmented
    };

    FramingWalker(Framing framing, qint64 contentSize, qint64 segmentSize);

    StreamDecoder::Status feed(const char *data, qint64 size, PieceHandler &handler);
    StreamDecoder::Status finish(PieceHandler &handler);
    const QString &error() const { return errorText; }
    StreamDecoder::Failure failure() const { return failureKind; }

private:
    StreamDecoder::Status fail(StreamDecoder::Failure kind, const QString &message);
    StreamDecoder::Status readChunkHeader(const char *&data, qint64 &size, PieceHandler &handler);
    StreamDecoder::Status checked(StreamDecoder::Status status, PieceHandler &handler);

    Framing framing;
    qint64 contentSize;
    qint64 segmentSize;
    qint64 consumed = 0;
    QByteArray chunkHeader;
    bool inPiece = false;
    qint64 pieceRemaining = 0;
    StreamDecoder::Status state = StreamDecoder::Status::Ok;
    QString errorText;
    StreamDecoder::Failure failureKind = StreamDecoder::Failure::None;
};
