/*
 * Runs a decoder over one whole buffer into a sink in memory, and turns its status into bytes or
 * an error text.
 */
#include "decode/streamdecoder.h"

const char UnexpectedDataAfterStream[] = "unexpected data after the compressed stream";

QByteArray decodeWhole(StreamDecoder &decoder, const QByteArray &data, QString &error)
{
    error.clear();
    ByteArraySink sink;
    const StreamDecoder::Status status = decoder.decodeAll(data.constData(), data.size(), sink);
    switch (status) {
    case StreamDecoder::Status::Failed:
        error = decoder.error();
        return {};
    // Here the sink refused output, which is not the decoder's own failure, so the text is
    // supplied here.
    case StreamDecoder::Status::Stopped:
        error = QStringLiteral("Decoded data too large for memory");
        return {};
    case StreamDecoder::Status::Ok:
    case StreamDecoder::Status::Done:
        break;
    }
    return sink.bytes;
}
