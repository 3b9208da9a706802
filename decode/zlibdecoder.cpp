#include "decode/zlibdecoder.h"

#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

namespace {
constexpr int OutputStep = 32768;
constexpr int ZlibWindowBits = 15;
constexpr int GzipWindowBits = 31;
constexpr qint64 MaxInputStep = 1 << 30; // avail_in is an unsigned int

bool startsWithGzipMagic(const QByteArray &bytes)
{
    return bytes.size() >= 2 && quint8(bytes[0]) == 0x1f && quint8(bytes[1]) == 0x8b;
}

// The least a gzip member holds: a 10-byte header, an empty deflate block, an 8-byte trailer.
constexpr qint64 GzipLeast = 10 + 2 + 8;
// The gzip header flags libdeflate reads differently from zlib: the header check value (zlib
// verifies it, libdeflate skips it) and the reserved bits.
constexpr quint8 GzipFlagsLeftToZlib = 0x02 | 0xe0;
// Room for a zlib payload's output, per stored byte: a little above what text gives, so that
// most chunks fit at the first attempt and a second, larger one is rare.
constexpr qint64 FirstRoomPerByte = 5;
constexpr qint64 SecondRoomPerByte = 64;
// No room larger than this is asked for: zlib takes what would need more.
constexpr qint64 LargestRoom = 64 << 20;

// libdeflate's decompressor for this thread, made at its first use and kept until the thread ends.
libdeflate_decompressor *threadInflater()
{
    struct Holder
    {
        libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
        ~Holder()
        {
            if (inflater)
                libdeflate_free_decompressor(inflater);
        }
    };
    thread_local Holder holder;
    return holder.inflater;
}
} // namespace

struct ZlibDecoder::Stream
{
    z_stream z;
    bool initialised = false;

    Stream() { std::memset(&z, 0, sizeof z); }
    ~Stream()
    {
        if (initialised)
            inflateEnd(&z);
    }
};

// Setting up an inflate state costs more than inflating a small stream, so each thread keeps the
// state of its last decoder for its next one.
std::unique_ptr<ZlibDecoder::Stream> &ZlibDecoder::spareStream()
{
    thread_local std::unique_ptr<Stream> spare;
    return spare;
}

ZlibDecoder::ZlibDecoder() : detect(true) {}

ZlibDecoder::ZlibDecoder(int windowBits)
{
    start(windowBits);
}

ZlibDecoder::~ZlibDecoder()
{
    std::unique_ptr<Stream> &spare = spareStream();
    if (stream && stream->initialised && !spare)
        spare = std::move(stream);
}

StreamDecoder::Status ZlibDecoder::start(int windowBits)
{
    std::unique_ptr<Stream> &spare = spareStream();
    if (spare) {
        stream = std::move(spare);
        if (inflateReset2(&stream->z, windowBits) == Z_OK)
            return Status::Ok;
    }
    stream = std::make_unique<Stream>();
    const int status = inflateInit2(&stream->z, windowBits);
    if (status != Z_OK) {
        state = fail(Failure::Setup, QStringLiteral("zlib inflateInit2 failed: %1").arg(status));
        return state;
    }
    stream->initialised = true;
    return Status::Ok;
}

StreamDecoder::Status ZlibDecoder::failed(int status)
{
    // A gzip payload is reported with the complaint of the zlib attempt that a whole payload goes
    // through first; that attempt fails on the first two bytes alone.
    if (gzip) {
        QString zlibError;
        inflateStream(head, ZlibWindowBits, zlibError);
        state = fail(Failure::Corrupt, zlibError);
        return state;
    }
    const char *message = stream->z.msg;
    state = fail(Failure::Corrupt,
                 QStringLiteral("zlib inflate failed: %1 (%2)")
                     .arg(status)
                     .arg(message ? QString::fromUtf8(message) : QStringLiteral("no message")));
    return state;
}

StreamDecoder::Status ZlibDecoder::feed(const char *data, qint64 size, ByteSink &out)
{
    if (state != Status::Ok || size <= 0)
        return state;
    received += size;
    if (detect) {
        const qint64 take = qMin<qint64>(2 - head.size(), size);
        head.append(data, int(take));
        data += take;
        size -= take;
        if (head.size() < 2)
            return state;
        detect = false;
        gzip = startsWithGzipMagic(head);
        if (start(gzip ? GzipWindowBits : ZlibWindowBits) != Status::Ok)
            return state;
        const QByteArray held = head;
        if (inflateInput(held.constData(), held.size(), out) != Status::Ok)
            return state;
    }
    return inflateInput(data, size, out);
}

StreamDecoder::Status ZlibDecoder::trailingData()
{
    return state = fail(Failure::TrailingData, QString::fromLatin1(UnexpectedDataAfterStream));
}

StreamDecoder::Status ZlibDecoder::inflateInput(const char *data, qint64 size, ByteSink &out)
{
    z_stream &z = stream->z;
    while (size > 0 && state == Status::Ok) {
        if (ended) {
            // A gzip payload may hold further members, each starting with the magic; a zlib stream
            // is one stream, and nothing may follow it.
            if (!gzip)
                return trailingData();
            const qint64 take = qMin<qint64>(2 - nextMember.size(), size);
            nextMember.append(data, int(take));
            data += take;
            size -= take;
            if (nextMember.size() < 2)
                break;
            if (!startsWithGzipMagic(nextMember))
                return trailingData();
            if (inflateReset(&z) != Z_OK)
                return failed(Z_STREAM_ERROR);
            ended = false;
            const QByteArray held = nextMember;
            nextMember.clear();
            inflateInput(held.constData(), held.size(), out);
            continue;
        }
        const qint64 step = qMin(size, MaxInputStep);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = uInt(step);
        inflateAvailable(out, false);
        const qint64 used = step - qint64(z.avail_in);
        data += used;
        size -= used;
    }
    return state;
}

StreamDecoder::Status ZlibDecoder::inflateAvailable(ByteSink &out, bool last)
{
    char buffer[OutputStep];
    z_stream &z = stream->z;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = OutputStep;
        const int status = inflate(&z, Z_NO_FLUSH);
        const qint64 produced = OutputStep - z.avail_out;
        if (produced > 0 && !out.write(buffer, produced))
            return state = Status::Stopped;
        if (status == Z_STREAM_END) {
            ended = true;
            return state;
        }
        // Out of input: wait for the next piece. With no more to come, inflate is called until it
        // says what is wrong (Z_BUF_ERROR for a stream cut short).
        if (!last && (status == Z_OK || status == Z_BUF_ERROR) && z.avail_in == 0 &&
            z.avail_out != 0)
            return state;
        if (status != Z_OK)
            return failed(status);
    }
}

StreamDecoder::Status ZlibDecoder::finish(ByteSink &out)
{
    if (state != Status::Ok)
        return state;
    if (detect) {
        if (received == 0)
            return state = fail(Failure::BadInput, QStringLiteral("zlib: empty input"));
        // A single byte cannot be the gzip magic.
        detect = false;
        if (start(ZlibWindowBits) != Status::Ok)
            return state;
        const QByteArray held = head;
        if (inflateInput(held.constData(), held.size(), out) != Status::Ok)
            return state;
    }
    if (!ended) {
        stream->z.next_in = nullptr;
        stream->z.avail_in = 0;
        if (inflateAvailable(out, true) != Status::Ok)
            return state;
    }
    // One byte after a gzip member is too short to begin another.
    if (!nextMember.isEmpty())
        return trailingData();
    return state = Status::Done;
}

StreamDecoder::Status ZlibDecoder::decodeAll(const char *data, qint64 size, ByteSink &out)
{
    if (detect && received == 0 && inflateWhole(data, size, out))
        return state = Status::Done;
    return StreamDecoder::decodeAll(data, size, out);
}

bool ZlibDecoder::inflateWhole(const char *data, qint64 size, ByteSink &out)
{
    if (size < 2)
        return false;
    const uchar *in = reinterpret_cast<const uchar *>(data);
    const bool gzipPayload = in[0] == 0x1f && in[1] == 0x8b;
    libdeflate_decompressor *inflater = threadInflater();
    if (!inflater || (gzipPayload && (size < GzipLeast || (in[3] & GzipFlagsLeftToZlib) != 0)))
        return false;
    // A gzip member ends with its output's length; a zlib stream does not say. A length far beyond
    // what such a payload gives is taken as damage, and left to zlib rather than given room.
    const qint64 told = gzipPayload ? qFromLittleEndian<quint32>(in + size - 4) : 0;
    if (told > qMax<qint64>(size * SecondRoomPerByte, 1 << 10))
        return false;
    for (const qint64 perByte : {FirstRoomPerByte, SecondRoomPerByte}) {
        const qint64 roomSize =
            qMax<qint64>(gzipPayload ? told : qMax<qint64>(size * perByte, 1 << 10), 1);
        if (roomSize > LargestRoom)
            return false;
        char *space = out.room(roomSize);
        if (!space)
            return false;
        std::size_t used = 0;
        std::size_t produced = 0;
        const libdeflate_result result =
            gzipPayload ? libdeflate_gzip_decompress_ex(inflater, data, std::size_t(size), space,
                                                        std::size_t(roomSize), &used, &produced)
                        : libdeflate_zlib_decompress_ex(inflater, data, std::size_t(size), space,
                                                        std::size_t(roomSize), &used, &produced);
        if (result == LIBDEFLATE_SUCCESS && qint64(used) == size) {
            out.commit(qint64(produced));
            return true;
        }
        out.commit(0);
        // Only a zlib stream whose output was more than the room is tried again, in a larger one.
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || gzipPayload)
            return false;
    }
    return false;
}

QByteArray inflateStream(const QByteArray &data, int windowBits, QString &error)
{
    ZlibDecoder decoder(windowBits);
    return decodeWhole(decoder, data, error);
}

QByteArray decompressZlib(const QByteArray &data, QString &error)
{
    error.clear();
    if (data.isEmpty()) {
        error = QStringLiteral("zlib: empty input");
        return {};
    }
    ZlibDecoder decoder;
    return decodeWhole(decoder, data, error);
}
