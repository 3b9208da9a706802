// Decompression of chunked content and of single zlib, gzip and bzip2 payloads, with every message
// byte for byte.

#include "archive/read/contentdecoding.h"
#include "decode/bzip2decoder.h"
#include "decode/decompression.h"
#include "decode/zlibdecoder.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace testwriter;

// Lets QVariant hold a CompressionType, which addColumn and QFETCH need for the type columns. The
// macro specialises a Qt template, so it has to stand outside any namespace and ahead of the first
// use of the type in a column.
Q_DECLARE_METATYPE(CompressionType)

using namespace fixtures;

namespace {
// Put into the reason before a call. A successful call must then clear it, because the expected
// error of a good row is empty and leftover text would fail the comparison.
const QString Stale = QStringLiteral("stale text from an earlier call");

// The status is zlib's own return code. The rows use the text "no message" for the codes that come
// without one, such as -5 and 2.
QString zlibFailed(int status, const char *message)
{
    return QStringLiteral("zlib inflate failed: %1 (%2)").arg(status).arg(QLatin1String(message));
}

QString bzip2Failed(int status)
{
    return QStringLiteral("bzip2 decompression failed: %1").arg(status);
}

// Expected texts shared by many rows. They are compared whole, so a change of wording in the
// decoders has to be repeated here.
const QString IncompleteChunkHeader = QStringLiteral("Incomplete chunk header");
const QString InvalidChunkSize = QStringLiteral("Invalid chunk size");
// -5 is Z_BUF_ERROR: inflate could not go on because the input ran out before the end of the
// stream.
const QString CutShortZlib = zlibFailed(-5, "no message");
// -3 is Z_DATA_ERROR. Besides damaged zlib headers, this is also the text that decompressData
// gives for damaged gzip data.
const QString ZlibHeaderCheck = zlibFailed(-3, "incorrect header check");
// -7 is BZ_UNEXPECTED_EOF, the bzip2 counterpart of a stream cut short.
const QString CutShortBzip2 = bzip2Failed(-7);
const QString TrailingData = QStringLiteral("unexpected data after the compressed stream");
} // namespace

// Each test is a pair of slots: Qt Test runs the function ending in _data first, then calls its
// partner once for every row it added. The pairs cover three layers: decodeCompressedContent for a
// sequence of length-prefixed chunks, decompressData with its stream decoders for one payload, and
// inflateStream for one zlib or gzip stream. Failing rows expect no output at all along with an
// exact message, so partial results count as errors.
class TestDecompression : public QObject
{
    Q_OBJECT

private slots:
    void chunkedContent_data();
    void chunkedContent();
    void payload_data();
    void payload();
    void inflateWithWindowBits_data();
    void inflateWithWindowBits();
    void everyCutOfAPayloadFails_data();
    void everyCutOfAPayloadFails();
};

// Builds contents for decodeCompressedContent. A chunk is a four-byte big-endian length followed
// by that many bytes of compressed payload, and the rows go from valid sequences through
// pass-through cases to bad lengths and bad payloads.
void TestDecompression::chunkedContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("decompress");
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<CompressionType>("type");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("error");

    const auto Zlib = CompressionType::Zlib;
    const auto Bzip2 = CompressionType::Bzip2;
    const QByteArray a = text(5000, 10);
    const QByteArray b = text(70000, 11);
    const QByteArray c = noise(3000, 12);
    const QByteArray zlibChunk = chunk(zlibStream(a));
    // 31 is 15 window bits plus 16, which selects the gzip wrapper in zlib.
    const QByteArray gzipChunk = chunk(zlibStream(b, 31));
    const QByteArray bzip2Chunk = chunk(bzip2Stream(a));
    const QString file = QStringLiteral("wp-content/index.php");

    // No content means no chunks, which is valid. An empty payload handed straight to
    // decompressData is an error instead, as the rows of payload_data show.
    QTest::newRow("empty content with zlib decodes to nothing")
        << QByteArray() << true << file << Zlib << QByteArray() << QString();
    QTest::newRow("empty content with bzip2 decodes to nothing")
        << QByteArray() << true << file << Bzip2 << QByteArray() << QString();
    QTest::newRow("one zlib chunk") << zlibChunk << true << file << Zlib << a << QString();
    QTest::newRow("zlib chunks filling the content exactly")
        << zlibChunk + chunk(zlibStream(b)) + chunk(zlibStream(c)) << true << file << Zlib
        << a + b + c << QString();
    // CompressionType::Zlib covers both wrappers, and the choice is made for each chunk, so the
    // two may be mixed in either order.
    QTest::newRow("a zlib chunk, then a gzip chunk")
        << zlibChunk + gzipChunk << true << file << Zlib << a + b << QString();
    QTest::newRow("a gzip chunk, then a zlib chunk")
        << gzipChunk + zlibChunk << true << file << Zlib << b + a << QString();
    QTest::newRow("bzip2 chunks") << bzip2Chunk + chunk(bzip2Stream(c, 1)) << true << file << Bzip2
                                  << a + c << QString();
    // A stream of nothing still has a header and a trailer, so its chunk length is not zero and
    // the chunk is valid.
    QTest::newRow("a chunk that inflates to nothing contributes nothing")
        << zlibChunk + chunk(zlibStream(QByteArray())) + gzipChunk << true << file << Zlib << a + b
        << QString();
    QTest::newRow("a bzip2 chunk of nothing contributes nothing")
        << chunk(bzip2Stream(QByteArray())) + bzip2Chunk << true << file << Bzip2 << a << QString();
    // The chunk length includes the extra bytes, so this is an error of the stream and not an
    // incomplete header of a next chunk.
    QTest::newRow("input after the end of a stream inside its payload fails")
        << chunk(zlibStream(a) + "trailing bytes") << true << file << Zlib << QByteArray()
        << TrailingData;
    QTest::newRow("gzip members in one chunk are decoded whole")
        << zlibChunk + chunk(zlibStream(b, 31) + zlibStream(c, 31)) << true << file << Zlib
        << a + b + c << QString();
    QTest::newRow("bzip2 streams in one chunk are decoded whole")
        << chunk(bzip2Stream(c) + bzip2Stream(a, 1)) << true << file << Bzip2 << c + a << QString();
    // 3 << 20 is 3,145,728 equal bytes, which compress to a tiny payload. One small input
    // therefore has to keep producing output over many rounds.
    QTest::newRow("a chunk of many output steps")
        << chunk(zlibStream(QByteArray(3 << 20, 'z'))) << true << file << Zlib
        << QByteArray(3 << 20, 'z') << QString();

    // The stored bytes are a valid zlib chunk, so decoding them would give a different result. The
    // entry name has to win over both the flag and the type.
    QTest::newRow("a metadata file is returned as stored")
        << zlibChunk << true << "package.json" << Zlib << zlibChunk << QString();
    // Only the last part of the path matters. Read as a chunk, the first four bytes would give a
    // length of 0x7b226122, far more than the content holds, so this row would fail if the name
    // were not recognised.
    QTest::newRow("a metadata file at the end of a path is returned as stored")
        << QByteArray("{\"a\":1}") << true << "site/multisite.json" << Bzip2
        << QByteArray("{\"a\":1}") << QString();
    QTest::newRow("decompress false returns the content unchanged")
        << zlibChunk << false << file << Zlib << zlibChunk << QString();
    // Two bytes are too few for a chunk header, so any attempt to decode them would report an
    // error. The size is passed explicitly because a plain C string would end at the first zero
    // byte.
    QTest::newRow("type None returns the content unchanged")
        << QByteArray("\x00\x00", 2) << true << file << CompressionType::None
        << QByteArray("\x00\x00", 2) << QString();

    QTest::newRow("one byte of content")
        << QByteArray(1, '\0') << true << file << Zlib << QByteArray() << IncompleteChunkHeader;
    QTest::newRow("two bytes of content") << QByteArray("\x00\x01", 2) << true << file << Zlib
                                          << QByteArray() << IncompleteChunkHeader;
    QTest::newRow("three bytes of content") << QByteArray("\x00\x00\x01", 3) << true << file
                                            << Bzip2 << QByteArray() << IncompleteChunkHeader;
    // One to three bytes after the last chunk cannot hold a length. The output of the two good
    // chunks is dropped as well.
    for (int stray = 1; stray <= 3; ++stray)
        QTest::addRow("valid chunks followed by %d stray bytes", stray)
            << zlibChunk + gzipChunk + QByteArray(stray, '\x7f') << true << file << Zlib
            << QByteArray() << IncompleteChunkHeader;
    // Zero is refused for its own sake: three bytes follow here and none in the next row, yet both
    // give the same error.
    QTest::newRow("a chunk length of zero")
        << bigEndian(0) + "xyz" << true << file << Zlib << QByteArray() << InvalidChunkSize;
    QTest::newRow("a chunk length of zero after a valid chunk")
        << zlibChunk + bigEndian(0) << true << file << Zlib << QByteArray() << InvalidChunkSize;
    const QByteArray payload = zlibStream(a);
    // The smallest length that runs past the end, which pins the bound exactly.
    QTest::newRow("a chunk one byte longer than what remains")
        << bigEndian(quint32(payload.size() + 1)) + payload << true << file << Zlib << QByteArray()
        << InvalidChunkSize;
    // As a signed 32-bit number this length is negative, and the one in the next row is -1. Both
    // must be refused as too large, so the check has to come before any narrowing to a signed
    // type.
    QTest::newRow("a chunk length of 2^31") << bigEndian(0x80000000u) + payload << true << file
                                            << Zlib << QByteArray() << InvalidChunkSize;
    QTest::newRow("a chunk length of 2^32 - 1") << bigEndian(0xffffffffu) + payload << true << file
                                                << Zlib << QByteArray() << InvalidChunkSize;
    // The length is 2^32 minus the size of the first chunk. If that chunk took 2000 bytes, the
    // length would be 4294965296, and adding it to offset 2000 in 32 bits would give 0, which
    // looks as if it were inside the content. Compare the length with the bytes that remain
    // instead of adding it to an offset.
    QTest::newRow("a chunk length that would wrap a 32-bit end offset")
        << zlibChunk + bigEndian(0xffffffffu - quint32(zlibChunk.size()) + 1) + payload << true
        << file << Zlib << QByteArray() << InvalidChunkSize;
    // The first chunk decodes well, but a later failure leaves nothing of it in the result.
    QTest::newRow("a bad second chunk discards the first")
        << zlibChunk + chunk(flipped(zlibStream(b), 1)) << true << file << Zlib << QByteArray()
        << ZlibHeaderCheck;
    // Chunks are decoded as they are reached. Checking all the lengths beforehand would report the
    // zero length here instead of the cut stream.
    QTest::newRow("a bad first chunk is reported before a bad chunk size")
        << chunk(zlibStream(a).left(100)) + bigEndian(0) << true << file << Zlib << QByteArray()
        << CutShortZlib;
    // The expected text is that of a failed zlib header, although the damage lies in the gzip
    // body. inflateStream with 31 names the real check that failed; decompressData and the chunk
    // decoder do not.
    QTest::newRow("a gzip chunk with a damaged body")
        << chunk(flipped(zlibStream(b, 31), 40)) << true << file << Zlib << QByteArray()
        << ZlibHeaderCheck;
    QTest::newRow("a zlib chunk cut short")
        << chunk(zlibStream(b).left(500)) << true << file << Zlib << QByteArray() << CutShortZlib;
    QTest::newRow("a bzip2 chunk cut short") << chunk(bzip2Stream(b).left(500)) << true << file
                                             << Bzip2 << QByteArray() << CutShortBzip2;
    // -5 is BZ_DATA_ERROR_MAGIC: the payload does not begin with the bzip2 signature.
    QTest::newRow("a zlib chunk in a bzip2 archive")
        << zlibChunk << true << file << Bzip2 << QByteArray() << bzip2Failed(-5);
    // A zlib header read as a big-endian 16-bit number must be divisible by 31. "BZ" is 0x425a, or
    // 16986, which leaves 29.
    QTest::newRow("a bzip2 chunk in a zlib archive")
        << bzip2Chunk << true << file << Zlib << QByteArray() << ZlibHeaderCheck;
    QTest::newRow("an unknown compression type") << zlibChunk << true << file << CompressionType(3)
                                                 << QByteArray() << "Unknown compression type";
}

// Runs one row through decodeCompressedContent. The message is compared first, so an unexpected
// failure shows its reason and not just a wrong size.
void TestDecompression::chunkedContent()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, decompress);
    QFETCH(QString, entryName);
    QFETCH(CompressionType, type);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);

    QString reason = Stale;
    const QByteArray decoded =
        decodeCompressedContent(content, decompress, entryName, type, reason);
    QCOMPARE(reason, error);
    // The sizes are compared ahead of the bytes because a mismatch then prints both numbers, while
    // QVERIFY prints only the expression.
    QCOMPARE(decoded.size(), expected.size());
    QVERIFY(decoded == expected);
}

// Rows for a single payload without a chunk length. payload() runs each of them through several
// entry points, so an expected error here has to hold for all of them.
void TestDecompression::payload_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<CompressionType>("type");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("error");

    const auto Zlib = CompressionType::Zlib;
    const auto Bzip2 = CompressionType::Bzip2;
    const QByteArray a = text(40000, 20);
    const QByteArray zlib = zlibStream(a);
    const QByteArray gzip = zlibStream(a, 31);
    const QByteArray bzip2 = bzip2Stream(a);

    QTest::newRow("a zlib stream") << zlib << Zlib << a << QString();
    QTest::newRow("a gzip stream") << gzip << Zlib << a << QString();
    QTest::newRow("a bzip2 stream") << bzip2 << Bzip2 << a << QString();
    QTest::newRow("a zlib stream of nothing")
        << zlibStream(QByteArray()) << Zlib << QByteArray() << QString();
    QTest::newRow("a gzip stream of nothing")
        << zlibStream(QByteArray(), 31) << Zlib << QByteArray() << QString();
    QTest::newRow("a bzip2 stream of nothing")
        << bzip2Stream(QByteArray()) << Bzip2 << QByteArray() << QString();
    // One byte below, exactly at and one above 32768, then twice that, so that output ends just
    // before, on and just after a power-of-two boundary. The noise is generated twice per row,
    // which relies on equal arguments giving equal bytes.
    for (const int size : {32767, 32768, 32769, 65536})
        QTest::addRow("output of %d bytes", size) << zlibStream(noise(size, quint32(size))) << Zlib
                                                  << noise(size, quint32(size)) << QString();
    // At bzip2's smallest setting a block holds 100,000 bytes, so 250,000 bytes need at least
    // three.
    QTest::newRow("bzip2 output across several blocks")
        << bzip2Stream(noise(250000), 1) << Bzip2 << noise(250000) << QString();
    // The empty third member must not end the loop over the members: "third" comes after it and
    // has to appear in the output.
    QTest::newRow("gzip members are decoded one after the other")
        << gzip + zlibStream("second", 31) + zlibStream(QByteArray(), 31) + zlibStream("third", 31)
        << Zlib << a + "second" + "third" << QString();
    QTest::newRow("bzip2 streams are decoded one after the other")
        << bzip2 + bzip2Stream("second") + bzip2Stream(QByteArray(), 1) << Bzip2 << a + "second"
        << QString();

    // After the end of a stream only another gzip member or bzip2 stream may follow; a zlib
    // stream is one stream, whatever comes after it.
    const QByteArray secondZlib = zlibStream("second");
    QTest::newRow("a zlib stream, then junk")
        << zlib + "junk" << Zlib << QByteArray() << TrailingData;
    QTest::newRow("a zlib stream, then one byte")
        << zlib + QByteArray(1, '\0') << Zlib << QByteArray() << TrailingData;
    QTest::newRow("a zlib stream, then another")
        << zlib + secondZlib << Zlib << QByteArray() << TrailingData;
    // The first member is complete and correct, but its output is still discarded because of what
    // follows.
    QTest::newRow("a gzip member, then junk")
        << gzip + "junk" << Zlib << QByteArray() << TrailingData;
    QTest::newRow("a gzip member, then zero bytes")
        << gzip + QByteArray(8, '\0') << Zlib << QByteArray() << TrailingData;
    // One byte of the two-byte magic does not start a new member, so it counts as trailing data
    // and not as a stream cut short.
    QTest::newRow("a gzip member, then the first byte of the magic")
        << gzip + "\x1f" << Zlib << QByteArray() << TrailingData;
    QTest::newRow("a gzip member, then a zlib stream")
        << gzip + secondZlib << Zlib << QByteArray() << TrailingData;
    // Once both magic bytes are there, the rest is treated as a member, and the error changes from
    // trailing data to that of a bad gzip stream.
    QTest::newRow("a gzip member, then a damaged one")
        << gzip + flipped(zlibStream(a, 31), 3000) << Zlib << QByteArray() << ZlibHeaderCheck;
    QTest::newRow("a gzip member, then one cut short")
        << gzip + zlibStream(a, 31).left(100) << Zlib << QByteArray() << ZlibHeaderCheck;
    QTest::newRow("a bzip2 stream, then junk")
        << bzip2 + "junk" << Bzip2 << QByteArray() << TrailingData;
    // Three bytes are not yet a signature, so they are trailing data. With the block size digit,
    // as in the row "a bzip2 stream, then a signature alone", a new stream has begun and its
    // missing body is reported instead.
    QTest::newRow("a bzip2 stream, then part of a signature")
        << bzip2 + "BZh" << Bzip2 << QByteArray() << TrailingData;
    QTest::newRow("a bzip2 stream, then zero bytes")
        << bzip2 + QByteArray(8, '\0') << Bzip2 << QByteArray() << TrailingData;
    QTest::newRow("a bzip2 stream, then a signature alone")
        << bzip2 + "BZh9" << Bzip2 << QByteArray() << CutShortBzip2;
    QTest::newRow("a bzip2 stream, then one cut short")
        << bzip2 + bzip2Stream(a).left(200) << Bzip2 << QByteArray() << CutShortBzip2;

    QTest::newRow("an empty zlib payload")
        << QByteArray() << Zlib << QByteArray() << "zlib: empty input";
    QTest::newRow("an empty bzip2 payload")
        << QByteArray() << Bzip2 << QByteArray() << "bzip2: empty input";
    // decodeCompressedContent passes content of type None through, but decompressData has no
    // decoder for it and refuses it.
    QTest::newRow("type None") << zlib << CompressionType::None << QByteArray()
                               << "Unknown compression type";
    QTest::newRow("an unknown type")
        << zlib << CompressionType(7) << QByteArray() << "Unknown compression type";
    // The type is judged before the emptiness of the payload, so the message is not one of the
    // "empty input" texts.
    QTest::newRow("an empty payload of an unknown type")
        << QByteArray() << CompressionType(7) << QByteArray() << "Unknown compression type";

    QTest::newRow("a damaged zlib header")
        << flipped(zlib, 1) << Zlib << QByteArray() << ZlibHeaderCheck;
    // 0x789c is 30876, or 31 times 996, so the header passes. In 0x07 the lowest bit marks the
    // last block and the next two bits, both set, give block type 3, which deflate reserves.
    QTest::newRow("a zlib block of the reserved type")
        << QByteArray("\x78\x9c\x07\x00\x00", 5) << Zlib << QByteArray()
        << zlibFailed(-3, "invalid block type");
    // The last four bytes of a zlib stream are the Adler-32 of the output, so this fails only
    // after everything has been inflated.
    QTest::newRow("a damaged Adler-32 trailer")
        << flipped(zlib, zlib.size() - 1) << Zlib << QByteArray()
        << zlibFailed(-3, "incorrect data check");
    // 0x7820 is 31 times 992 and so a valid header, but bit 0x20 of the second byte announces a
    // preset dictionary, whose checksum is the next four bytes. inflate then returns 2,
    // Z_NEED_DICT, which has to be treated as a failure although it is not negative.
    QTest::newRow("a zlib stream that needs a preset dictionary")
        << QByteArray("\x78\x20\x00\x00\x00\x01\x4b\x04\x00", 9) << Zlib << QByteArray()
        << zlibFailed(2, "no message");
    QTest::newRow("a zlib stream cut short")
        << zlib.left(zlib.size() / 2) << Zlib << QByteArray() << CutShortZlib;
    // All the output can already be there at this point, with only the checksum incomplete. It
    // must still be withheld.
    QTest::newRow("a zlib stream without its last byte")
        << zlib.left(zlib.size() - 1) << Zlib << QByteArray() << CutShortZlib;
    // "x" is 0x78, a usual first byte of a zlib stream, and the header check needs two bytes. A
    // lone 0x1f in the next row is in the same position.
    QTest::newRow("one byte") << QByteArray("x") << Zlib << QByteArray() << CutShortZlib;
    QTest::newRow("the first byte of the gzip magic alone")
        << QByteArray("\x1f") << Zlib << QByteArray() << CutShortZlib;
    // With two bytes the header can be judged: 0x1f8b is 8075, which leaves 15 when divided by 31.
    QTest::newRow("the gzip magic alone")
        << QByteArray("\x1f\x8b") << Zlib << QByteArray() << ZlibHeaderCheck;
    QTest::newRow("a gzip stream with a damaged body")
        << flipped(gzip, gzip.size() / 2) << Zlib << QByteArray() << ZlibHeaderCheck;
    // A gzip member ends with four bytes of CRC-32 and four bytes of length, so the sixth byte
    // from the end lies in the CRC.
    QTest::newRow("a gzip stream with a damaged CRC-32")
        << flipped(gzip, gzip.size() - 6) << Zlib << QByteArray() << ZlibHeaderCheck;
    QTest::newRow("a gzip stream cut short")
        << gzip.left(gzip.size() - 3) << Zlib << QByteArray() << ZlibHeaderCheck;
    QTest::newRow("a damaged gzip method byte")
        << flipped(gzip, 2) << Zlib << QByteArray() << ZlibHeaderCheck;

    QTest::newRow("a bzip2 stream cut short")
        << bzip2.left(bzip2.size() / 2) << Bzip2 << QByteArray() << CutShortBzip2;
    QTest::newRow("a bzip2 stream without its last byte")
        << bzip2.left(bzip2.size() - 1) << Bzip2 << QByteArray() << CutShortBzip2;
    QTest::newRow("the bzip2 signature alone")
        << QByteArray("BZh9") << Bzip2 << QByteArray() << CutShortBzip2;
    QTest::newRow("data without a bzip2 signature")
        << zlib << Bzip2 << QByteArray() << bzip2Failed(-5);
    // The digit after "BZh" runs from 1 to 9. Another value makes the signature invalid, hence -5
    // and not the -4 of damaged data.
    QTest::newRow("a bzip2 block size of zero")
        << QByteArray("BZh0") + bzip2.mid(4) << Bzip2 << QByteArray() << bzip2Failed(-5);
    // Bytes 0 to 3 are the stream signature and byte 4 begins the block signature, so this gets
    // past the first check and fails as BZ_DATA_ERROR, -4.
    QByteArray badBlockMagic = bzip2;
    badBlockMagic[4] = '\0';
    QTest::newRow("a damaged bzip2 block signature")
        << badBlockMagic << Bzip2 << QByteArray() << bzip2Failed(-4);
    // The stream CRC need not end on a byte boundary, and the last byte may contain padding bits.
    // The byte before it belongs wholly to the CRC, so damage there is sure to be noticed.
    QTest::newRow("a damaged bzip2 stream CRC")
        << flipped(bzip2, bzip2.size() - 2) << Bzip2 << QByteArray() << bzip2Failed(-4);
}

// Checks one row three ways: through decompressData, through a stream decoder fed byte by byte,
// and through the function for the format. All of them must agree on output and message. For type
// None and unknown types only the first applies.
void TestDecompression::payload()
{
    QFETCH(QByteArray, data);
    QFETCH(CompressionType, type);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);

    QString reason = Stale;
    const QByteArray decoded = decompressData(data, type, reason);
    QCOMPARE(reason, error);
    QVERIFY(decoded == expected);

    // The stream decoders give the same when the payload comes a byte at a time, so that every
    // stream boundary falls between two pieces.
    std::unique_ptr<StreamDecoder> inPieces;
    if (type == CompressionType::Zlib)
        inPieces = std::make_unique<ZlibDecoder>();
    else if (type == CompressionType::Bzip2)
        inPieces = std::make_unique<Bzip2Decoder>();
    // Empty payloads are left out, since there is no byte to feed. The pointer is null for types
    // without a decoder.
    if (inPieces && !data.isEmpty()) {
        ByteArraySink sink;
        StreamDecoder::Status status = StreamDecoder::Status::Ok;
        // Feeding stops as soon as the status is no longer Ok, so a decoder that has failed gets
        // no more input.
        for (int i = 0; i < data.size() && status == StreamDecoder::Status::Ok; ++i)
            status = inPieces->feed(data.constData() + i, 1, sink);
        // Only finish() tells the decoder that no more input is coming, so a stream cut short can
        // pass every feed and show its error here.
        if (status == StreamDecoder::Status::Ok)
            status = inPieces->finish(sink);
        QCOMPARE(inPieces->error(), error);
        QCOMPARE(status,
                 error.isEmpty() ? StreamDecoder::Status::Done : StreamDecoder::Status::Failed);
        // After a failure the sink may hold output from before the error, since pieces are handed
        // over as they are decoded. Its content is compared only on success.
        if (error.isEmpty())
            QVERIFY(sink.bytes == expected);
    }

    // The functions behind decompressData give the same.
    if (type == CompressionType::Zlib) {
        // The earlier call has already overwritten the reason, so it is made stale again to test
        // that this function clears it too.
        reason = Stale;
        QVERIFY(decompressZlib(data, reason) == expected);
        QCOMPARE(reason, error);
    } else if (type == CompressionType::Bzip2) {
        reason = Stale;
        QVERIFY(decompressBzip2(data, reason) == expected);
        QCOMPARE(reason, error);
    }
}

// Rows for inflateStream, which uses exactly the wrapper it is told to: 15 for zlib and 31 for
// gzip. The wrong wrapper is an error in both directions, and gzip damage is reported by the check
// that failed.
void TestDecompression::inflateWithWindowBits_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("windowBits");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("error");

    const QByteArray a = text(10000, 30);
    const QByteArray gzip = zlibStream(a, 31);

    QTest::newRow("a zlib stream with 15") << zlibStream(a) << 15 << a << QString();
    QTest::newRow("a gzip stream with 31") << gzip << 31 << a << QString();
    QTest::newRow("a gzip stream with 15") << gzip << 15 << QByteArray() << ZlibHeaderCheck;
    QTest::newRow("a zlib stream with 31")
        << zlibStream(a) << 31 << QByteArray() << ZlibHeaderCheck;
    QTest::newRow("a damaged CRC-32 with 31")
        << flipped(gzip, gzip.size() - 6) << 31 << QByteArray()
        << zlibFailed(-3, "incorrect data check");
    // The second byte from the end lies in the length field, which zlib checks after the CRC-32,
    // so the message differs from that of the row above.
    QTest::newRow("a damaged length with 31")
        << flipped(gzip, gzip.size() - 2) << 31 << QByteArray()
        << zlibFailed(-3, "incorrect length check");
    // At this level empty input is simply a stream cut short; the "empty input" texts belong to
    // the functions above it.
    QTest::newRow("no input at all") << QByteArray() << 15 << QByteArray() << CutShortZlib;
    // The data is valid, so the error can only come from the parameter. -2 is Z_STREAM_ERROR, and
    // the same is expected for 7, just below zlib's minimum of 8.
    QTest::newRow("a window parameter zlib refuses")
        << zlibStream(a) << 99 << QByteArray() << "zlib inflateInit2 failed: -2";
    QTest::newRow("a window parameter of 7")
        << zlibStream(a) << 7 << QByteArray() << "zlib inflateInit2 failed: -2";
}

void TestDecompression::inflateWithWindowBits()
{
    QFETCH(QByteArray, data);
    QFETCH(int, windowBits);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);

    QString reason = Stale;
    QVERIFY(inflateStream(data, windowBits, reason) == expected);
    QCOMPARE(reason, error);
}

// The error for a one-byte prefix has its own column because gzip differs there: 0x1f alone is not
// recognised as gzip and counts as a cut zlib stream, while longer prefixes give the header error.
void TestDecompression::everyCutOfAPayloadFails_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<CompressionType>("type");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("errorOfOneByte");

    // Text and noise, so that both stored and compressed blocks are cut.
    const QByteArray plain = text(3000, 40) + noise(1500, 41);
    QTest::newRow("zlib") << zlibStream(plain) << CompressionType::Zlib << CutShortZlib
                          << CutShortZlib;
    QTest::newRow("gzip") << zlibStream(plain, 31) << CompressionType::Zlib << ZlibHeaderCheck
                          << CutShortZlib;
    QTest::newRow("bzip2") << bzip2Stream(plain) << CompressionType::Bzip2 << CutShortBzip2
                           << CutShortBzip2;
}

// Lengths run from 1 to one less than the full size. Length 0 has a message of its own, tested in
// payload(), and the full length is the valid stream.
void TestDecompression::everyCutOfAPayloadFails()
{
    QFETCH(QByteArray, data);
    QFETCH(CompressionType, type);
    QFETCH(QString, error);
    QFETCH(QString, errorOfOneByte);

    // Every prefix of a valid stream ends, with an error and nothing decoded.
    for (int length = 1; length < data.size(); ++length) {
        // A fresh string each time, so a message from the previous length cannot satisfy the
        // comparison.
        QString reason;
        const QByteArray decoded = decompressData(data.left(length), type, reason);
        // Passes the length as the message, since the row name alone would not tell which cut
        // failed.
        QVERIFY2(decoded.isEmpty(), qPrintable(QString::number(length)));
        QCOMPARE(reason, length == 1 ? errorOfOneByte : error);
    }
}

// Runs the tests under QCoreApplication, so no display is needed. The moc file has to be included
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDecompression)
#include "tst_decompression.moc"
