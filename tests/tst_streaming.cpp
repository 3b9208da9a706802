// The whole-array decoders and the content walker fed in pieces give the same bytes and the same
// messages, on valid and on damaged contents alike; so does the extraction loop, which streams
// each entry through the walker, on one thread or on several.

#include "archive/read/backupfile.h"
#include "archive/read/contentdecoding.h"
#include "archive/run/entrypolicy.h"
#include "decode/contentdecoder.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"
#include "tests/support/walks.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;

// Runs one table of contents through three ways of decoding and demands the same result from each.
// A row holds an entry's stored bytes, how to decode them, and either the plain bytes or the exact
// message expected. The test decodes the row whole, then through a ContentDecoder fed in four
// piece sizes, then, where the row matches what the extraction loop would choose for itself, from
// a real archive on disk at one and at four jobs. The rows share one temporary folder, so a
// running number keeps their archives and output folders apart. The metatype declaration lets
// CompressionType be a column of the table.
Q_DECLARE_METATYPE(CompressionType)

using namespace fixtures;

namespace {
const QString Password = QStringLiteral("correct horse");
// Sixteen bytes, the length of an IV, so that rows can use it as a buffer holding an IV and
// nothing after it.
const QByteArray Iv = "fedcba9876543210";

// The fixed IV makes the result the same on each run. The password defaults to the one the rows
// decode with; a row that needs a mismatch passes another here or in its password column.
QByteArray encryptWithIv(const QByteArray &plain, const QString &password = Password)
{
    return encryptBuffer(plain, password, Iv);
}

// Builds the text from zlib's own status number: -3 is Z_DATA_ERROR, -5 is Z_BUF_ERROR (input ran
// out) and 2 is Z_NEED_DICT. The match is exact, so a change of wording in the decoders has to be
// made here too.
QString zlibFailed(int status, const char *message)
{
    return QStringLiteral("zlib inflate failed: %1 (%2)").arg(status).arg(QLatin1String(message));
}

const QString Finalization = QStringLiteral("Decryption finalization failed (wrong password?)");
const QString TooShort = QStringLiteral("Encrypted data too short (missing IV)");
const QString Incomplete = QStringLiteral("Incomplete chunk header");
const QString Invalid = QStringLiteral("Invalid chunk size");
const QString HeaderCheck = zlibFailed(-3, "incorrect header check");
const QString CutShort = zlibFailed(-5, "no message");
// In bzip2's numbering -7 is BZ_UNEXPECTED_EOF; the rows further down also expect -5, a wrong
// signature, and -4, damaged data.
const QString Bzip2CutShort = QStringLiteral("bzip2 decompression failed: -7");

// At most one of the two is filled: bytes after a success, error after a failure. Both are empty
// when valid content decodes to nothing.
struct Outcome
{
    QByteArray bytes;
    QString error;
};

// Feeds content to the walker in pieces of pieceSize bytes, the way the extraction loop does:
// stop feeding at the first failure, finish otherwise.
Outcome streamed(const DecodePlan &plan, const QByteArray &content, int pieceSize)
{
    // A new decoder for each call, told the full length up front, so nothing carries over from one
    // piece size to the next.
    ContentDecoder decoder(plan, content.size());
    ByteArraySink sink;
    StreamDecoder::Status status = StreamDecoder::Status::Ok;
    // The last piece is cut to what is left: 10 bytes in pieces of 7 are fed as 7 and 3. Empty
    // content skips the loop and goes straight to finish.
    for (int offset = 0; offset < content.size() && status != StreamDecoder::Status::Failed;
         offset += pieceSize)
        status = decoder.feed(content.constData() + offset,
                              qMin(pieceSize, content.size() - offset), sink);
    // Content that stops too early can look fine up to its last byte, so success is known only
    // after finish. After a failed feed it is not called, which keeps the first error.
    if (status != StreamDecoder::Status::Failed)
        status = decoder.finish(sink);
    // Whatever reached the sink before the failure is dropped, because the whole-array decoders
    // also hand back no bytes with an error.
    if (status == StreamDecoder::Status::Failed)
        return {QByteArray(), decoder.error()};
    return {sink.bytes, QString()};
}
} // namespace

// QTest runs the rows on one object, so both fields live through the whole table: the folder
// collects the output of the rows, and the counter gives each its own names in it.
class TestStreaming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streamedAndWholeAgree_data();
    void streamedAndWholeAgree();

private:
    QTemporaryDir dir;
    int runs = 0;
};

void TestStreaming::initTestCase()
{
    QVERIFY(dir.isValid());
}

// Each row is a full set of arguments for the decoders plus the outcome. A row with an error
// expects empty bytes, even when good chunks come before the bad one.
void TestStreaming::streamedAndWholeAgree_data()
{
    // encryptedArchive picks decodeEncryptedContent and its plan, else decodeCompressedContent.
    QTest::addColumn<bool>("encryptedArchive");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("decompress");
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<CompressionType>("type");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("error");

    const auto None = CompressionType::None;
    const auto Zlib = CompressionType::Zlib;
    const auto Bzip2 = CompressionType::Bzip2;
    const QString file = QStringLiteral("photo.jpg");
    // The two plain texts differ, so an expected value of a + b or b + a also checks the order of
    // the output. The zlib and bzip2 streams hold a, the gzip stream holds b.
    const QByteArray a = text(30000, 1);
    const QByteArray b = noise(20000, 2);
    const QByteArray zlib = zlibStream(a);
    // For zlib, window bits of 31 mean 15 for the largest window plus 16 for a gzip wrapper in
    // place of the zlib one.
    const QByteArray gzip = zlibStream(b, 31);
    const QByteArray bzip2 = bzip2Stream(a);
    const QByteArray big = noise(2500000, 3);
    QByteArray bigChunks;
    // Nine chunks come out: eight of 300000 plain bytes and a last one of 100000, which mid() cuts
    // short at the end.
    for (int offset = 0; offset < big.size(); offset += 300000)
        bigChunks += chunk(zlibStream(big.mid(offset, 300000)));
    const QByteArray segmentPlain = noise(SegmentPlainLength, 4);
    // One full segment in stored form: the IV, the plain bytes and the padding. By the 512033-byte
    // row below, which adds a single byte, it is 512032 bytes long.
    const QByteArray segment = encryptWithIv(segmentPlain);

    // Adds a row for an archive without encryption: decompress follows from the type, the password
    // is empty and the entry is an ordinary file.
    auto compressed = [&](const char *row, const QByteArray &content, CompressionType type,
                          const QByteArray &expected, const QString &error) {
        QTest::newRow(row) << false << content << (type != None) << file << QString() << type
                           << expected << error;
    };
    // The same for an encrypted archive, with the password as a parameter so that a row can give a
    // wrong one or none.
    auto encrypted = [&](const char *row, const QByteArray &content, CompressionType type,
                         const QString &password, const QByteArray &expected,
                         const QString &error) {
        QTest::newRow(row) << true << content << (type != None) << file << password << type
                           << expected << error;
    };

    compressed("zlib chunks", chunk(zlib) + chunk(zlibStream(b)), Zlib, a + b, QString());
    compressed("gzip chunks", chunk(gzip) + chunk(gzip), Zlib, b + b, QString());
    compressed("zlib and gzip chunks mixed", chunk(zlib) + chunk(gzip), Zlib, a + b, QString());
    compressed("bzip2 chunks", chunk(bzip2) + chunk(bzip2Stream(b)), Bzip2, a + b, QString());
    compressed("chunks of more than one read block", bigChunks, Zlib, big, QString());
    compressed("empty content", QByteArray(), Zlib, QByteArray(), QString());
    // A valid stream of zero bytes is no error, and the chunk after it is still decoded. An
    // encrypted chunk that decrypts to zero bytes is one, as the "empty input" rows show.
    compressed("a chunk that inflates to nothing", chunk(zlibStream(QByteArray())) + chunk(zlib),
               Zlib, a, QString());
    compressed("a bzip2 chunk of nothing", chunk(bzip2Stream(QByteArray())), Bzip2, QByteArray(),
               QString());
    // The first stream is complete and decodes, yet the leftover "tail" fails the whole entry. A
    // second gzip member or bzip2 stream in the same place is decoded as more content, as the next
    // two rows expect.
    compressed("input after the stream inside a payload", chunk(zlib + "tail") + chunk(gzip), Zlib,
               QByteArray(), QStringLiteral("unexpected data after the compressed stream"));
    compressed("two gzip members in one payload", chunk(gzip + zlibStream(a, 31)), Zlib, b + a,
               QString());
    compressed("two bzip2 streams in one payload", chunk(bzip2 + bzip2Stream(b)), Bzip2, a + b,
               QString());
    // One byte is too few to check a two-byte header, so this counts as input that ran out and not
    // as a wrong header.
    compressed("a payload of one byte", chunk("x"), Zlib, QByteArray(), CutShort);
    compressed("a payload of the first gzip byte", chunk("\x1f"), Zlib, QByteArray(), CutShort);
    // Damaged gzip data is expected to give the message of a zlib reading, here and in the gzip
    // rows below. Read as a zlib header, 1f 8b is 8075, which leaves 15 when divided by 31, and
    // zlib accepts only multiples of 31.
    compressed("a payload of the gzip magic alone", chunk("\x1f\x8b"), Zlib, QByteArray(),
               HeaderCheck);
    // A chunk starts with a four-byte length. One to three bytes left at the end cannot hold one,
    // so they are reported as a header and not as a bad size.
    compressed("one stray byte", chunk(zlib) + "\x01", Zlib, QByteArray(), Incomplete);
    compressed("two stray bytes", chunk(zlib) + "\x01\x02", Zlib, QByteArray(), Incomplete);
    compressed("three stray bytes", chunk(bzip2) + "\x01\x02\x03", Bzip2, QByteArray(), Incomplete);
    // The length is passed explicitly because the literal starts with zero bytes, where a plain C
    // string would end.
    compressed("three bytes of content", QByteArray("\0\0\1", 3), Zlib, QByteArray(), Incomplete);
    compressed("a chunk length of zero", chunk(zlib) + bigEndian(0) + "abc", Zlib, QByteArray(),
               Invalid);
    // The length field still counts the byte that was cut off, so it promises one more than the
    // content has.
    compressed("a chunk one byte past the end", chunk(zlib).chopped(1), Zlib, QByteArray(),
               Invalid);
    // 2^31 is the first length that does not fit a signed 32-bit integer, and 2^32 - 1 in the next
    // row would read as -1 there. Both have to be refused as sizes and not slip through as
    // negative numbers.
    compressed("a chunk length of 2^31", chunk(zlib) + bigEndian(0x80000000u) + zlib, Zlib,
               QByteArray(), Invalid);
    compressed("a chunk length of 2^32 - 1", bigEndian(0xffffffffu) + zlib, Zlib, QByteArray(),
               Invalid);
    compressed("a damaged gzip body", chunk(flipped(gzip, gzip.size() / 2)), Zlib, QByteArray(),
               HeaderCheck);
    // A gzip stream ends with four bytes of CRC-32 and four of length, so the sixth byte from the
    // end lies in the CRC.
    compressed("a damaged gzip CRC-32", chunk(flipped(gzip, gzip.size() - 6)), Zlib, QByteArray(),
               HeaderCheck);
    compressed("a gzip stream cut short", chunk(gzip.left(gzip.size() / 3)), Zlib, QByteArray(),
               HeaderCheck);
    compressed("a zlib stream cut short", chunk(zlib.left(zlib.size() / 2)), Zlib, QByteArray(),
               CutShort);
    // The last four bytes of a zlib stream are its Adler-32. The data itself inflates without
    // trouble, and the fault shows only at the very end.
    compressed("a damaged Adler-32", chunk(flipped(zlib, zlib.size() - 1)), Zlib, QByteArray(),
               zlibFailed(-3, "incorrect data check"));
    // The header 78 20 is valid, 30752 being 31 times 992, and has the preset dictionary bit set.
    // Four bytes of dictionary id and one of data follow, so inflate stops with status 2, which is
    // not negative but still has to count as a failure.
    compressed("a zlib stream needing a dictionary", chunk(QByteArray("\x78\x20\0\0\0\1\x4b", 7)),
               Zlib, QByteArray(), zlibFailed(2, "no message"));
    // Two good chunks have already produced output when the third fails; the entry still yields no
    // bytes.
    compressed("a bad chunk after good ones", chunk(zlib) + chunk(gzip) + chunk(flipped(zlib, 0)),
               Zlib, QByteArray(), HeaderCheck);
    compressed("a bzip2 stream cut short", chunk(bzip2.left(bzip2.size() / 2)), Bzip2, QByteArray(),
               Bzip2CutShort);
    compressed("the bzip2 signature alone", chunk("BZh9"), Bzip2, QByteArray(), Bzip2CutShort);
    compressed("a zlib chunk in a bzip2 archive", chunk(zlib), Bzip2, QByteArray(),
               QStringLiteral("bzip2 decompression failed: -5"));
    QByteArray badBlock = bzip2;
    // Bytes 0 to 3 are "BZh" and the block size digit, so index 4 is the first byte of the block
    // signature. The stream is still recognised as bzip2 and fails as damaged data, -4, where a
    // zlib chunk gives -5.
    badBlock[4] = '\0';
    compressed("a damaged bzip2 block signature", chunk(badBlock), Bzip2, QByteArray(),
               QStringLiteral("bzip2 decompression failed: -4"));
    compressed("a damaged bzip2 stream CRC", chunk(flipped(bzip2, bzip2.size() - 2)), Bzip2,
               QByteArray(), QStringLiteral("bzip2 decompression failed: -4"));
    compressed("an unknown compression type", chunk(zlib), CompressionType(3), QByteArray(),
               QStringLiteral("Unknown compression type"));
    // Without compression the chunk framing means nothing: the length bytes come out as part of
    // the content.
    compressed("no compression", chunk(zlib), None, chunk(zlib), QString());
    // Metadata is stored as it is, so the entry's name overrides decompress. These two rows are
    // written out in full because the lambdas fix the name and derive decompress from the type.
    QTest::newRow("a metadata file in a compressed archive")
        << false << chunk(zlib) << true << "package.json" << QString() << Zlib << chunk(zlib)
        << QString();
    QTest::newRow("decompress false in a compressed archive")
        << false << chunk(zlib) << false << file << QString() << Zlib << chunk(zlib) << QString();

    encrypted("one short segment", encryptWithIv(a), None, Password, a, QString());
    encrypted("exactly one full segment", segment, None, Password, segmentPlain, QString());
    encrypted("a full segment and a short one", segment + encryptWithIv(b), None, Password,
              segmentPlain + b, QString());
    // After the full segment one byte is left, which starts a new segment too short for its IV.
    // The 15 bytes of the next row are the longest such rest.
    encrypted("512033 bytes", segment + "x", None, Password, QByteArray(), TooShort);
    encrypted("a full segment and 15 bytes", segment + Iv.left(15), None, Password, QByteArray(),
              TooShort);
    // Sixteen bytes pass the length check as an IV, but no encrypted block follows, so it is the
    // finalization that fails.
    encrypted("a full segment and an IV alone", segment + Iv, None, Password, QByteArray(),
              Finalization);
    encrypted("a 16-byte buffer", Iv, None, Password, QByteArray(), Finalization);
    // The 530000 bytes are encrypted as one buffer, while the decoder cuts after each full
    // segment. The first cut then falls where no padding ends, and the finalization fails.
    encrypted("a buffer encrypted whole across a segment boundary", encryptWithIv(noise(530000, 5)),
              None, Password, QByteArray(), Finalization);
    encrypted("a segment cut inside a block", encryptWithIv(a).chopped(3), None, Password,
              QByteArray(), Finalization);
    encrypted("a wrong password on segments", segment + encryptWithIv(b), None, "wrong",
              QByteArray(), Finalization);
    encrypted("empty uncompressed content", QByteArray(), None, Password, QByteArray(), QString());
    // With no password the encrypted bytes are handed back unchanged and no error is set.
    encrypted("uncompressed content without a password", encryptWithIv(a), None, QString(),
              encryptWithIv(a), QString());

    // The order of the layers is compress, encrypt, then frame: the chunk length counts encrypted
    // bytes, and each chunk carries its own IV.
    encrypted("encrypted zlib chunks",
              chunk(encryptWithIv(zlib)) + chunk(encryptWithIv(zlibStream(b))), Zlib, Password,
              a + b, QString());
    encrypted("encrypted gzip and zlib chunks",
              chunk(encryptWithIv(gzip)) + chunk(encryptWithIv(zlib)), Zlib, Password, b + a,
              QString());
    encrypted("encrypted bzip2 chunks",
              chunk(encryptWithIv(bzip2)) + chunk(encryptWithIv(bzip2Stream(b))), Bzip2, Password,
              a + b, QString());
    encrypted("encrypted chunks of more than one read block",
              chunk(encryptWithIv(zlibStream(big.left(1500000)))) + chunk(encryptWithIv(zlib)),
              Zlib, Password, big.left(1500000) + a, QString());
    encrypted("empty compressed content", QByteArray(), Zlib, Password, QByteArray(), QString());
    // The same failure gets a prefix when it happens in a chunk; the segment rows above expect the
    // bare text.
    encrypted("a wrong password on chunks", chunk(encryptWithIv(zlib)), Zlib, "wrong", QByteArray(),
              QStringLiteral("Chunk decryption failed: %1").arg(Finalization));
    // The password is used exactly as given: a blank at the end makes it a different one.
    encrypted("a trailing blank on the password", chunk(encryptWithIv(bzip2)), Bzip2,
              Password + QLatin1Char(' '), QByteArray(),
              QStringLiteral("Chunk decryption failed: %1").arg(Finalization));
    encrypted("a chunk that decrypts to nothing, zlib", chunk(encryptWithIv(QByteArray())), Zlib,
              Password, QByteArray(), QStringLiteral("zlib: empty input"));
    encrypted("a chunk that decrypts to nothing, bzip2", chunk(encryptWithIv(QByteArray())), Bzip2,
              Password, QByteArray(), QStringLiteral("bzip2: empty input"));
    encrypted("a chunk shorter than an IV", chunk("12345"), Zlib, Password, QByteArray(),
              QStringLiteral("Chunk decryption failed: %1").arg(TooShort));
    encrypted("a chunk of an IV alone", chunk(Iv), Zlib, Password, QByteArray(),
              QStringLiteral("Chunk decryption failed: %1").arg(Finalization));
    encrypted("a chunk cut inside a block", chunk(encryptWithIv(zlib).chopped(1)), Zlib, Password,
              QByteArray(), QStringLiteral("Chunk decryption failed: %1").arg(Finalization));
    // The password is right, so decryption succeeds and the complaint comes from zlib: "pl" read
    // as a header is 28780, no multiple of 31.
    encrypted("a chunk that decrypts to something else", chunk(encryptWithIv("plain text")), Zlib,
              Password, QByteArray(), HeaderCheck);
    encrypted("a chunk that decrypts to a damaged gzip stream",
              chunk(encryptWithIv(flipped(gzip, gzip.size() / 2))), Zlib, Password, QByteArray(),
              HeaderCheck);
    encrypted("a chunk that decrypts to a zlib stream cut short",
              chunk(encryptWithIv(zlib.left(zlib.size() / 2))), Zlib, Password, QByteArray(),
              CutShort);
    encrypted("a chunk that decrypts to a bzip2 stream cut short",
              chunk(encryptWithIv(bzip2.left(bzip2.size() / 2))), Bzip2, Password, QByteArray(),
              Bzip2CutShort);
    // The chunk is encrypted under "other" and its stream is also cut short. Decryption comes
    // first, so its message is the one reported.
    encrypted("a wrong password on a chunk that is also damaged",
              chunk(encryptWithIv(zlib.left(100), "other")), Zlib, Password, QByteArray(),
              QStringLiteral("Chunk decryption failed: %1").arg(Finalization));
    encrypted("encrypted chunks and a stray byte", chunk(encryptWithIv(zlib)) + "\x01", Zlib,
              Password, QByteArray(), Incomplete);
    // Cutting 16 bytes leaves whole cipher blocks, so only the comparison of the chunk length with
    // what remains can catch it, and it has to come before decryption.
    encrypted("an encrypted chunk length past the end", chunk(encryptWithIv(zlib)).chopped(16),
              Zlib, Password, QByteArray(), Invalid);
    encrypted("an encrypted chunk length of 2^31", bigEndian(0x80000000u) + encryptWithIv(zlib),
              Zlib, Password, QByteArray(), Invalid);
    encrypted("compressed content without a password", chunk(zlib) + chunk(gzip), Zlib, QString(),
              a + b, QString());
    QTest::newRow("a metadata file in an encrypted archive")
        << true << QByteArray("{\"Encrypted\":true}") << false << "package.json" << Password << None
        << QByteArray("{\"Encrypted\":true}") << QString();
}

void TestStreaming::streamedAndWholeAgree()
{
    QFETCH(bool, encryptedArchive);
    QFETCH(QByteArray, content);
    QFETCH(bool, decompress);
    QFETCH(QString, entryName);
    QFETCH(QString, password);
    QFETCH(CompressionType, type);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);

    // The whole-array decoders.
    QString wholeError = QStringLiteral("stale");
    const QByteArray whole =
        encryptedArchive
            ? decodeEncryptedContent(content, decompress, entryName, password, type, wholeError)
            : decodeCompressedContent(content, decompress, entryName, type, wholeError);
    // The error string went in as "stale", so a decoder that succeeds has to clear it and not
    // merely leave it alone.
    QCOMPARE(wholeError, error);
    QVERIFY(whole == expected);

    // The walker, fed in pieces of several sizes.
    const DecodePlan plan = encryptedArchive
                                ? encryptedContentPlan(decompress, entryName, password, type)
                                : compressedContentPlan(decompress, entryName, type);
    // Pieces of one byte put a boundary at each position, inside chunk lengths, IVs and stream
    // headers alike; the last size feeds the content in one go. qMax keeps that size above zero
    // for empty content.
    for (const int pieceSize : {1, 7, 4096, int(qMax(1, content.size()))}) {
        const Outcome outcome = streamed(plan, content, pieceSize);
        QVERIFY2(outcome.error == error,
                 qPrintable(QStringLiteral("pieces of %1: %2").arg(pieceSize).arg(outcome.error)));
        QVERIFY2(outcome.bytes == expected,
                 qPrintable(QStringLiteral("pieces of %1").arg(pieceSize)));
    }

    // The extraction loop, where the row is what it would decode for such an entry: the same
    // bytes on disk, or the same reason and an empty file.
    const bool loopDecompress = !isMetadataFile(entryName) && type != CompressionType::None;
    // The loop works out decompress from the name and the type. Rows that force another value, and
    // encrypted rows without a password, describe calls it would not make for such an entry, so
    // they end here.
    if (decompress != loopDecompress || (encryptedArchive && password.isEmpty()))
        return;
    const QString archivePath = dir.filePath(QStringLiteral("entry-%1.wpress").arg(++runs));
    // addStored puts the row's bytes in as they are, damage included. The follower has a metadata
    // name, so it comes out unchanged under any compression or encryption.
    QVERIFY(ArchiveWriter()
                .addStored("", entryName.toUtf8(), content)
                .addStored("next", "multisite.json", "follower")
                .writeTo(archivePath));
    // A damaged entry gives exactly one message, naming the file and the decoder's reason; a good
    // one gives none.
    const QStringList wanted =
        error.isEmpty() ? QStringList()
                        : QStringList{QStringLiteral("Error processing file '%1': %2. Skipping.")
                                          .arg(entryName, error)};
    for (const int jobs : {1, 4}) {
        const QString out = dir.filePath(QStringLiteral("out-%1-%2").arg(runs).arg(jobs));
        QVERIFY(QDir().mkdir(out));
        BackupFile archive(archivePath, password);
        QVERIFY(archive.open());
        // The archive has no options entry ahead of the row's content, so encryption and
        // compression are set by hand before the walk.
        archive.setEncrypted(encryptedArchive);
        archive.setCompressionType(type);
        QStringList errors;
        connect(&archive, &BackupFile::error, this, [&](const QString &text) { errors << text; });
        // The walk returns true for damaged rows too: an entry that cannot be decoded is reported
        // and skipped, not fatal.
        QVERIFY(extractAll(archive, QDir(out), walkOn(jobs)));

        QFile written(out + QLatin1Char('/') + entryName);
        // The file has to exist even when decoding failed. The expected bytes are empty then, so
        // output left over from good chunks would fail the next check.
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY2(written.readAll() == expected, qPrintable(QStringLiteral("jobs %1").arg(jobs)));
        QCOMPARE(errors, wanted);
        // Shows that the walk found the start of the next entry after a bad one, wherever in the
        // content the decoder gave up.
        QFile follower(out + QStringLiteral("/next/multisite.json"));
        QVERIFY(follower.open(QIODevice::ReadOnly));
        QCOMPARE(follower.readAll(), QByteArray("follower"));
    }
}

QTEST_GUILESS_MAIN(TestStreaming)
#include "tst_streaming.moc"
