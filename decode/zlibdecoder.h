#pragma once

#include "decode/streamdecoder.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Inflates one zlib or gzip payload given in pieces.
//
// Without a window parameter it tells the two apart the way whole payloads are told apart: a
// payload that starts with the gzip magic 1F 8B is inflated as gzip, and when that fails it is
// reported with what the zlib attempt on it says; any other payload is inflated as zlib.
//
// A gzip payload may hold several members, decoded one after the other as gzip itself does. A zlib
// stream is a single stream: any byte after its end, another zlib stream included, fails the
// payload with UnexpectedDataAfterStream, as does anything after a gzip member that does not
// start with the gzip magic.
//
// A decoder may be used and destroyed on another thread than the one that made it, one thread at a
// time; its inflate state is kept for the next decoder of the thread it ends on.
//
// A whole payload given at once into a sink with room for it is inflated by libdeflate, several
// times faster than zlib; whatever libdeflate does not decode whole and alone (a payload that
// fails, one with more output than the room, more than one gzip member, bytes after the stream, a
// gzip header whose check value zlib would verify) is inflated by zlib from its start, so that the
// output and the failures are zlib's.
class ZlibDecoder : public StreamDecoder
{
public:
    ZlibDecoder();
    explicit ZlibDecoder(int windowBits);
    ~ZlibDecoder() override;

    Status feed(const char *data, qint64 size, ByteSink &out) override;
    Status finish(ByteSink &out) override;
    Status decodeAll(const char *data, qint64 size, ByteSink &out) override;

private:
    struct Stream;

    // @return true when libdeflate inflated the payload whole into out.
    static bool inflateWhole(const char *data, qint64 size, ByteSink &out);
    // The inflate state this thread's last decoder left, for its next one.
    static std::unique_ptr<Stream> &spareStream();
    Status start(int windowBits);
    Status inflateInput(const char *data, qint64 size, ByteSink &out);
    // Inflates what input the stream holds; last: no more input will come.
    Status inflateAvailable(ByteSink &out, bool last);
    Status failed(int status);
    Status trailingData();

    std::unique_ptr<Stream> stream;
    bool detect = false;   // still deciding between zlib and gzip
    bool gzip = false;     // inflating a payload that started with the gzip magic
    QByteArray head;       // first bytes held back while deciding
    bool ended = false;    // the stream (or the last gzip member so far) has ended
    QByteArray nextMember; // bytes after a gzip member, held back until the magic can be told
    qint64 received = 0;
    Status state = Status::Ok;
};

// One stream through inflate with the given window parameter (15: zlib, 31: gzip).
// @return the inflated bytes; on failure an empty array and the reason in error.
QByteArray inflateStream(const QByteArray &data, int windowBits, QString &error);

// One zlib or gzip payload. @return the inflated bytes; on failure an empty array and the reason.
QByteArray decompressZlib(const QByteArray &data, QString &error);
