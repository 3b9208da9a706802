#pragma once

#include "decode/contentdecoder.h"

#include <QByteArray>

#include <memory>
#include <optional>

// Decodes the pieces of one content one after another, each fed in parts of any size as the
// framing walker hands them over: as it streams, straight into the sink; or, where the codec
// decodes whole payloads faster, gathered and decoded whole. Its buffers are kept from one piece
// to the next.
class PieceStream
{
public:
    using Status = StreamDecoder::Status;

    explicit PieceStream(const DecodePlan &plan);
    ~PieceStream();

    void begin(qint64 length);
    // @return Ok for more, or why the piece cannot take more (Failed, Stopped).
    Status data(const char *bytes, qint64 size, ByteSink &out);
    // The piece's input is complete. @return Done when it decoded whole.
    Status end(ByteSink &out);
    const QString &error() const { return piece->error(); }
    StreamDecoder::Failure failure() const { return piece->failure(); }

private:
    Status decodeGathered(const char *bytes, qint64 size, ByteSink &out);

    DecodePlan plan;
    const bool gatherPayloads;
    bool gathering = false;
    qint64 pieceLength = 0;
    std::optional<Status> decodedWhole; // the payload came whole and was decoded at once
    QByteArray payload;
    QByteArray output;
    std::unique_ptr<StreamDecoder> piece;
};
