#include "decode/streamdecoder.h"

const char UnexpectedDataAfterStream[] = "unexpected data after the compressed stream";

QByteArray decodeWhole(StreamDecoder &decoder, const QByteArray &data, QString &error)
{
    error.clear();
    ByteArraySink sink;
    StreamDecoder::Status status = decoder.feed(data.constData(), data.size(), sink);
    if (status == StreamDecoder::Status::Ok)
        status = decoder.finish(sink);
    switch (status) {
    case StreamDecoder::Status::Failed:
        error = decoder.error();
        return {};
    case StreamDecoder::Status::Stopped:
        error = QStringLiteral("Decoded data too large for memory");
        return {};
    case StreamDecoder::Status::Ok:
    case StreamDecoder::Status::Done:
        break;
    }
    return sink.bytes;
}
