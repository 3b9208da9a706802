#pragma once

#include "decode/compressiontype.h"
#include "decode/streamdecoder.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// What decoding a chunk payload of one compression type looks like to whoever shares the work out:
// how much output to expect, and from what size a payload is worth handing to another thread.
struct CodecProfile
{
    // Decoded bytes per stored byte to expect before any payload of a content has been decoded:
    // the high end of what a site's text and database dumps give (bzip2 5 to 10, deflate 3 to 5),
    // so that work sized by it seldom has to grow.
    double expansion = 1;
    // Stored bytes below which decoding costs about what a hand-over to another thread does. A
    // bzip2 stream is never that cheap: its decoder's state alone costs more to set up.
    qint64 handOverFrom = 1;
    // Decoding a payload whole (StreamDecoder::decodeAll into a sink with room) is much faster
    // than as it streams: worth gathering a payload first.
    bool fasterWhole = false;
};

// One compression type's codec. Everything outside decode/ but the options reader learns what it
// needs of a codec from here, so that a new codec is one more row of the table in
// codecprofile.cpp.
struct Codec
{
    CompressionType type;
    const char *name;    // short, marked for translation in the context "CompressionType"
    const char *streams; // the streams it reads, as the console names them
    CodecProfile profile;
    std::unique_ptr<StreamDecoder> (*makeDecoder)();
    // One whole payload, under the result convention.
    QByteArray (*decompress)(const QByteArray &data, QString &error);
};

// The codec of a compression type; null for CompressionType::None.
const Codec *codecFor(CompressionType type);

CodecProfile codecProfile(CompressionType type);

// How a compression type is named to whoever reads the options.
enum class CompressionNaming
{
    Short,   // "none", "zlib", "bzip2"
    Streams, // the streams it reads: "none", "zlib or gzip", "bzip2"
};

// The name, in English; the short names are marked for translation in the context
// "CompressionType" (QCoreApplication::translate).
const char *compressionName(CompressionType type,
                            CompressionNaming naming = CompressionNaming::Short);
