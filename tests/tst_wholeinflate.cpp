// A zlib or gzip payload given whole is inflated by libdeflate where it can be, and by zlib where
// it cannot: the status, the output, the failure kind and its text must be what zlib gives, fed
// as the payload streams in, for every payload, damaged or cut anywhere, and for every room the
// sink has.
#include "decode/zlibdecoder.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"

#include <QtTest>

#include <zlib.h>

#include <cstring>

using namespace fixtures;
using namespace testwriter;

namespace {
struct Decoded
{
    StreamDecoder::Status status;
    QByteArray bytes;
    StreamDecoder::Failure failure;
    QString error;
};

// Whole, into a sink of at most limit bytes (negative: no limit).
Decoded whole(const QByteArray &payload, qint64 limit)
{
    ZlibDecoder decoder;
    ByteArraySink sink(limit);
    const StreamDecoder::Status status =
        decoder.decodeAll(payload.constData(), payload.size(), sink);
    return {status, sink.bytes, decoder.failure(), decoder.error()};
}

// By zlib alone: fed in steps of a few bytes, as a payload streams past.
Decoded streamed(const QByteArray &payload, qint64 limit)
{
    ZlibDecoder decoder;
    ByteArraySink sink(limit);
    StreamDecoder::Status status = StreamDecoder::Status::Ok;
    for (int at = 0; at < payload.size() && status == StreamDecoder::Status::Ok; at += 7)
        status = decoder.feed(payload.constData() + at, qMin(7, payload.size() - at), sink);
    if (status == StreamDecoder::Status::Ok)
        status = decoder.finish(sink);
    return {status, sink.bytes, decoder.failure(), decoder.error()};
}

// What a sink that refused took is dropped by every caller, and depends on how the output was cut
// into writes: only the refusal itself is compared.
bool same(const Decoded &a, const Decoded &b)
{
    const bool stopped = a.status == StreamDecoder::Status::Stopped;
    return a.status == b.status && (stopped || a.bytes == b.bytes) && a.failure == b.failure &&
           a.error == b.error;
}

QString shown(const Decoded &decoded)
{
    return QStringLiteral("status %1, %2 bytes, failure %3, \"%4\"")
        .arg(int(decoded.status))
        .arg(decoded.bytes.size())
        .arg(int(decoded.failure))
        .arg(decoded.error);
}

// Deflates data whole through a stream set up by the caller, with room for slack bytes of header
// beyond deflate's bound, and ends the stream.
QByteArray deflateAll(z_stream &z, const QByteArray &data, int slack)
{
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + slack, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// A gzip member with a file name and, when asked, a header check value (zlib verifies it).
QByteArray gzipWithHeader(const QByteArray &data, bool headerCheck)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    gz_header header;
    std::memset(&header, 0, sizeof header);
    char name[] = "dump.sql";
    header.name = reinterpret_cast<Bytef *>(name);
    header.hcrc = headerCheck ? 1 : 0;
    deflateSetHeader(&z, &header);
    return deflateAll(z, data, 64);
}

// A zlib stream deflated against a preset dictionary: its header asks for the dictionary by its
// check value, which no chunk can be given.
QByteArray zlibWithDictionary(const QByteArray &data, QByteArray dictionary)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    deflateInit(&z, 6);
    deflateSetDictionary(&z, reinterpret_cast<Bytef *>(dictionary.data()), uInt(dictionary.size()));
    return deflateAll(z, data, 0);
}

// The stream with its header rewritten to claim a window of 2^bits bytes, the header check made
// good again: the distances inside still reach back as far as the stream was deflated with.
QByteArray claimingWindow(QByteArray stream, int bits)
{
    const int method = (bits - 8) << 4 | 8;
    int flags = quint8(stream[1]) & 0xe0;
    flags |= (31 - (method * 256 + flags) % 31) % 31;
    stream[0] = char(method);
    stream[1] = char(flags);
    return stream;
}

// Output that repeats a short pattern: about thirty times smaller stored, past the first room.
QByteArray pattern(int size)
{
    QByteArray out;
    while (out.size() < size)
        out += "INSERT INTO wp_options VALUES (" + QByteArray::number(out.size() % 97) + ");\n";
    return out.left(size);
}
} // namespace

class TestWholeInflate : public QObject
{
    Q_OBJECT

private slots:
    void sameAsZlib_data();
    void sameAsZlib();
    void everyDamageAndCutAsZlib_data();
    void everyDamageAndCutAsZlib();
};

void TestWholeInflate::sameAsZlib_data()
{
    QTest::addColumn<QByteArray>("payload");

    const QByteArray site = text(300000, 3);
    QTest::newRow("text at the fastest level") << zlibStream(site, 15, 1);
    QTest::newRow("text at the default level") << zlibStream(site);
    QTest::newRow("text at the best level") << zlibStream(site, 15, 9);
    QTest::newRow("random bytes in stored blocks") << zlibStream(noise(200000, 4), 15, 0);
    QTest::newRow("random bytes deflated") << zlibStream(noise(200000, 5));
    QTest::newRow("a stream of no output") << zlibStream(QByteArray());
    QTest::newRow("output thirty times the payload") << zlibStream(pattern(400000));
    QTest::newRow("output a thousand times the payload") << zlibStream(QByteArray(2 << 20, 'z'));
    QTest::newRow("a gzip member") << zlibStream(site, 31);
    QTest::newRow("a gzip member of no output") << zlibStream(QByteArray(), 31);
    QTest::newRow("a gzip member with a file name") << gzipWithHeader(site, false);
    QTest::newRow("a gzip member with a header check value") << gzipWithHeader(site, true);
    QByteArray badHeaderCheck = gzipWithHeader(site, true);
    const int checkAt = 10 + int(std::strlen("dump.sql")) + 1;
    QTest::newRow("a gzip member whose header check value is wrong")
        << flipped(badHeaderCheck, checkAt);
    QByteArray reserved = zlibStream(site, 31);
    reserved[3] = char(0x20);
    QTest::newRow("a gzip member with a reserved flag set") << reserved;
    QTest::newRow("two gzip members") << zlibStream(site, 31) + zlibStream("second", 31);
    QTest::newRow("a gzip member and stray bytes") << zlibStream(site, 31) + "xy";
    QTest::newRow("a gzip member and one stray byte") << zlibStream(site, 31) + "x";
    QTest::newRow("a zlib stream and stray bytes") << zlibStream(site) + "xyz";
    QTest::newRow("two zlib streams") << zlibStream("first") + zlibStream("second");
    QByteArray gz = zlibStream(site, 31);
    QTest::newRow("a gzip member whose check value is wrong") << flipped(gz, gz.size() - 6);
    QTest::newRow("a gzip member whose length is wrong") << flipped(gz, gz.size() - 2);
    QByteArray z = zlibStream(site);
    QTest::newRow("a zlib stream whose check value is wrong") << flipped(z, z.size() - 1);
    QByteArray dictionary = zlibStream(site);
    dictionary[1] = char(quint8(dictionary[1]) | 0x20);
    QTest::newRow("a zlib header asking for a dictionary") << dictionary;
    for (const int bits : {9, 12, 14})
        QTest::addRow("text deflated in a window of %d bytes", 1 << bits) << zlibStream(site, bits);
    QTest::newRow("a gzip member deflated in a window of 512 bytes") << zlibStream(site, 16 + 9);
    QTest::newRow("a zlib header claiming a 256-byte window over longer distances")
        << claimingWindow(z, 8);
    QTest::newRow("a zlib stream deflated with a preset dictionary")
        << zlibWithDictionary(site, site.left(20000));
    QTest::newRow("a zlib header with too large a window") << QByteArray("\x88\x1c", 2) + z.mid(2);
    QTest::newRow("a zlib header whose check fails") << flipped(z, 1);
    QTest::newRow("two bytes") << QByteArray("\x78\x9c", 2);
    QTest::newRow("one byte") << QByteArray("\x78", 1);
    QTest::newRow("no bytes") << QByteArray();
    QTest::newRow("the gzip magic alone") << QByteArray("\x1f\x8b", 2);
}

void TestWholeInflate::sameAsZlib()
{
    QFETCH(QByteArray, payload);
    const Decoded reference = streamed(payload, -1);
    // Every room: unlimited, one byte short of the output, exactly the output, a small one.
    for (const qint64 limit : {qint64(-1), qint64(reference.bytes.size()) - 1,
                               qint64(reference.bytes.size()), qint64(1000)}) {
        if (limit < -1)
            continue;
        const Decoded expected = streamed(payload, limit);
        const Decoded got = whole(payload, limit);
        QVERIFY2(same(got, expected), qPrintable(QStringLiteral("limit %1: %2, zlib: %3")
                                                     .arg(limit)
                                                     .arg(shown(got), shown(expected))));
    }
}

void TestWholeInflate::everyDamageAndCutAsZlib_data()
{
    QTest::addColumn<QByteArray>("payload");
    const QByteArray data = text(3000, 8);
    QTest::newRow("a zlib stream") << zlibStream(data);
    QTest::newRow("a gzip member") << zlibStream(data, 31);
    QTest::newRow("stored blocks") << zlibStream(noise(1500, 9), 15, 0);
    QTest::newRow("a zlib stream in a window of 512 bytes") << zlibStream(data, 9);
}

// Each byte damaged in turn, and the payload cut after every byte: libarchive's way of testing a
// reader against every truncation.
void TestWholeInflate::everyDamageAndCutAsZlib()
{
    QFETCH(QByteArray, payload);
    for (int at = 0; at < payload.size(); ++at) {
        const QByteArray damaged = flipped(payload, at);
        const Decoded got = whole(damaged, -1);
        const Decoded expected = streamed(damaged, -1);
        QVERIFY2(same(got, expected), qPrintable(QStringLiteral("byte %1 damaged: %2, zlib: %3")
                                                     .arg(at)
                                                     .arg(shown(got), shown(expected))));
    }
    for (int length = 0; length <= payload.size(); ++length) {
        const QByteArray cut = payload.left(length);
        const Decoded got = whole(cut, -1);
        const Decoded expected = streamed(cut, -1);
        QVERIFY2(same(got, expected), qPrintable(QStringLiteral("cut at %1: %2, zlib: %3")
                                                     .arg(length)
                                                     .arg(shown(got), shown(expected))));
    }
}

QTEST_GUILESS_MAIN(TestWholeInflate)
#include "tst_wholeinflate.moc"
