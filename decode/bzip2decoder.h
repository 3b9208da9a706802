#pragma once

#include "decode/streamdecoder.h"

#include <QByteArray>
#include <QString>

#include <memory>

class Bzip2Arena;

// Decompresses a bzip2 payload given in pieces: one stream, or several concatenated as the bzip2
// tool writes and reads them. Bytes after a stream's end that do not start another stream fail the
// payload with UnexpectedDataAfterStream.
//
// The memory of its streams is kept from one stream to the next, and from one decoder to the next
// on the same thread; a decoder may be used and destroyed on another thread than the one that made
// it, one thread at a time.
class Bzip2Decoder : public StreamDecoder
{
public:
    Bzip2Decoder();
    ~Bzip2Decoder() override;

    Status feed(const char *data, qint64 size, ByteSink &out) override;
    Status finish(ByteSink &out) override;

private:
    struct Stream;
    Status start();
    Status trailingData();
    // Decompresses from data until the input is used up, the stream ends or fails, or the sink
    // refuses; last: no more input will come. @return the input bytes taken.
    qint64 run(const char *data, qint64 size, bool last, ByteSink &out);

    std::unique_ptr<Bzip2Arena> arena;
    std::unique_ptr<Stream> stream; // uses the arena: declared after it, so it goes first
    qint64 received = 0;
    bool ended = false;    // the current stream has ended
    QByteArray nextStream; // bytes after a stream's end, held back until its magic can be told
    Status state = Status::Ok;
};

// One bzip2 stream. @return the decompressed bytes; on failure an empty array and the reason.
QByteArray decompressBzip2(const QByteArray &data, QString &error);
