#include "archive/piecejob.h"

PieceResult decodePieceInMemory(const DecodePlan &plan, const QByteArray &stored, qint64 outputCap)
{
    PieceResult result;
    const std::unique_ptr<StreamDecoder> decoder = makePieceDecoder(plan);
    ByteArraySink sink(outputCap);
    StreamDecoder::Status status = decoder->feed(stored.constData(), stored.size(), sink);
    if (status == StreamDecoder::Status::Ok)
        status = decoder->finish(sink);
    if (status == StreamDecoder::Status::Failed)
        result.error = decoder->error();
    else if (status == StreamDecoder::Status::Stopped)
        result.overflowed = true;
    else
        result.bytes = std::move(sink.bytes);
    return result;
}
