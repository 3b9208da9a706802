#pragma once

#include "decode/streamdecoder.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Decompresses one bzip2 stream given in pieces; input after the stream's end is ignored.
class Bzip2Decoder : public StreamDecoder
{
public:
    Bzip2Decoder();
    ~Bzip2Decoder() override;

    Status feed(const char *data, qint64 size, ByteSink &out) override;
    Status finish(ByteSink &out) override;

private:
    struct Stream;
    Status run(const char *data, qint64 size, bool last, ByteSink &out);

    std::unique_ptr<Stream> stream;
    qint64 received = 0;
    Status state = Status::Ok;
};

// One bzip2 stream. @return the decompressed bytes; on failure an empty array and the reason.
QByteArray decompressBzip2(const QByteArray &data, QString &error);
