// Decryption of single buffers and of whole encrypted contents, chunked or in segments, with every
// message byte for byte.

#include "archive/read/contentdecoding.h"
#include "decode/aesdecryptor.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace testwriter;

// QtTest keeps table cells as QVariant values, so the enum has to be a known metatype before
// content_data can make a column of it and content can fetch it. The macro must stand at global
// scope, outside the namespaces below.
Q_DECLARE_METATYPE(CompressionType)

using namespace fixtures;

namespace {
// Put into the error argument before a call, so that a row expecting an empty error passes only if
// the call clears what was there.
const QString Stale = QStringLiteral("stale text from an earlier call");
const QString Password = QStringLiteral("correct horse");
// A fixed IV keeps every fixture, and so every wrong-key result, the same from run to run.
const QByteArray Iv = "0123456789abcdef";

// One message covers a wrong key, a missing ciphertext and a ciphertext of broken length, since
// all of them come to light when the cipher is finished.
const QString Finalization = QStringLiteral("Decryption finalization failed (wrong password?)");
const QString TooShort = QStringLiteral("Encrypted data too short (missing IV)");

// Only failures of the decryption step carry this prefix. A chunk that decrypts and then fails to
// decompress reports the decompressor's own message, without it.
QString chunkFailed(const QString &reason)
{
    return QStringLiteral("Chunk decryption failed: %1").arg(reason);
}

QByteArray encryptWithIv(const QByteArray &plain, const QString &password = Password)
{
    return encryptBuffer(plain, password, Iv);
}

// Each piece compressed (zlib, gzip or bzip2 by the given writer), encrypted and framed as a chunk.
QByteArray encryptedChunk(const QByteArray &stream, const QString &password = Password)
{
    // The stream is encrypted first and framed afterwards, so the chunk length stays readable
    // without the password and counts the IV and padding too.
    return chunk(encryptWithIv(stream, password));
}

} // namespace

// Two tables drive most of the checks. Rows of buffer_data go through decryptData, which takes one
// buffer of IV and ciphertext; rows of content_data go through decodeEncryptedContent, which first
// cuts stored bytes into segments or chunks and decrypts each by itself. In both, a failure gives
// an empty result and a reason, never the part decoded so far. The two remaining slots check the
// key and the segment layout directly.
class TestDecryption : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs a slot with its table by name: buffer_data runs first, then buffer once for
    // each row. Renaming one means renaming the other.
    void buffer_data();
    void buffer();
    void keyIsTheShortenedDigestOfThePassword();
    void content_data();
    void content();
    void millionByteFileIsTwoSegments();
};

void TestDecryption::buffer_data()
{
    // Cells are streamed in the order of these columns and fetched by these names, and their types
    // must match exactly. A plain string literal arrives as a QString, so literal bytes need an
    // explicit QByteArray.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("error");

    const QByteArray plain = text(1000, 1);
    const QByteArray buffer = encryptWithIv(plain);
    // U+00E9 precomposed, and e followed by the combining acute accent.
    const QString composed =
        QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd caf\xc3\xa9 \xe5\xaf\x86\xe7\xa0\x81");
    // Both spellings look alike, but the accented letter is c3 a9 in one and 65 cc 81 in the
    // other. The key depends on the bytes, so the two give different keys and the password has to
    // be typed in the form used for encrypting.
    const QString decomposed =
        QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd cafe\xcc\x81 \xe5\xaf\x86\xe7\xa0\x81");

    QTest::newRow("the right password") << buffer << Password << plain << QString();
    // Sixteen bytes fill a block exactly, so the padding takes another whole block: 16 of IV plus
    // 32 of ciphertext. The decrypted result must lose that second block again.
    QTest::newRow("a plaintext of one whole block") << encryptWithIv("0123456789ABCDEF") << Password
                                                    << QByteArray("0123456789ABCDEF") << QString();
    // Padding alone still makes one block of ciphertext. This buffer is 32 bytes long and valid,
    // unlike the bare 16-byte IV further down, which is an error.
    QTest::newRow("an empty plaintext")
        << encryptWithIv(QByteArray()) << Password << QByteArray() << QString();
    QTest::newRow("a random IV") << encryptBuffer(plain, Password) << Password << plain
                                 << QString();
    QTest::newRow("a non-ASCII password, as UTF-8")
        << encryptWithIv(plain, composed) << composed << plain << QString();
    QTest::newRow("the same password in another Unicode normalisation")
        << encryptWithIv(plain, composed) << decomposed << QByteArray() << Finalization;

    QTest::newRow("empty data") << QByteArray() << Password << QByteArray()
                                << "Empty encrypted data";
    QTest::newRow("empty data is reported before an empty password")
        << QByteArray() << QString() << QByteArray() << "Empty encrypted data";
    QTest::newRow("an empty password") << buffer << QString() << QByteArray() << "Empty password";
    // Five bytes are too few for an IV, yet the password is named first. With the row on empty
    // data this fixes the order of the checks: empty data, empty password, short buffer.
    QTest::newRow("an empty password is reported before a short buffer")
        << Iv.left(5) << QString() << QByteArray() << "Empty password";
    QTest::newRow("one byte") << QByteArray("x") << Password << QByteArray() << TooShort;
    QTest::newRow("fifteen bytes") << Iv.left(15) << Password << QByteArray() << TooShort;
    // Sixteen bytes pass the length check that fifteen fail, but leave no block to take padding
    // from, so the error moves to finalization.
    QTest::newRow("sixteen bytes: an IV without ciphertext")
        << Iv << Password << QByteArray() << Finalization;
    // Ciphertext comes in blocks of 16, so dropping 5 bytes leaves a last block of 11.
    QTest::newRow("a ciphertext that is not a whole number of blocks")
        << buffer.left(buffer.size() - 5) << Password << QByteArray() << Finalization;
    // A wrong key is noticed only when the padding of the last block does not fit, and now and
    // then a wrong key yields fitting padding by chance. After changing the IV, the plaintext or a
    // password, check that the wrong-password rows still fail this way.
    QTest::newRow("a wrong password") << buffer << "wrong horse" << QByteArray() << Finalization;
    // Blanks around a password belong to it: neither end is trimmed before the key is made.
    QTest::newRow("a trailing blank on the password")
        << buffer << Password + QLatin1Char(' ') << QByteArray() << Finalization;
    QTest::newRow("a leading blank on the password")
        << buffer << QLatin1Char(' ') + Password << QByteArray() << Finalization;
    QTest::newRow("a password of other letter case")
        << buffer << Password.toUpper() << QByteArray() << Finalization;
}

void TestDecryption::buffer()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, password);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);

    QString reason = Stale;
    const QByteArray decrypted = decryptData(data, password, reason);
    // The reason is compared before the bytes, so a failing row shows which error came back and
    // not just that the data differs.
    QCOMPARE(reason, error);
    QVERIFY(decrypted == expected);
}

void TestDecryption::keyIsTheShortenedDigestOfThePassword()
{
    // An ordinary password, a single blank, which must not be trimmed away to nothing, and two
    // characters that take six bytes in UTF-8.
    for (const QString &password :
         {Password, QStringLiteral(" "), QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81")}) {
        const AesKey key(password);
        // Exactly 32 bytes are read from the key, and the comparison includes the length, so
        // keyFor has to return 32 bytes as well.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(key.data()), 32), keyFor(password));
    }
}

void TestDecryption::content_data()
{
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
    // An ordinary entry name. The name matters to the decoder, because metadata files are passed
    // through without decryption, as the last group of rows shows.
    const QString file = QStringLiteral("wp-content/uploads/photo.jpg");
    const QByteArray a = text(20000, 2);
    const QByteArray b = noise(9000, 3);
    // The 512000 plain bytes are 32000 whole blocks; a block of padding and the IV add 16 bytes
    // each, which gives 512032.
    const QByteArray segment = encryptWithIv(noise(SegmentPlainLength, 4)); // 512032 bytes

    // Uncompressed content in 512032-byte segments.
    QTest::newRow("one short segment")
        << encryptWithIv(a) << false << file << Password << None << a << QString();
    QTest::newRow("exactly one full segment of 512032 bytes")
        << segment << false << file << Password << None << noise(SegmentPlainLength, 4)
        << QString();
    // The four bytes of "tail" are padded to 16 and preceded by an IV, so the second segment has
    // 32 bytes.
    QTest::newRow("a full segment and a segment of one block")
        << segment + encryptWithIv("tail") << false << file << Password << None
        << noise(SegmentPlainLength, 4) + "tail" << QString();
    // The first segment is sound, but the leftover byte is treated as a segment of its own and
    // cannot hold an IV, so the whole content is refused.
    QTest::newRow("512033 bytes: a full segment and a 1-byte segment")
        << segment + "x" << false << file << Password << None << QByteArray() << TooShort;
    QTest::newRow("a full segment and an IV alone")
        << segment + Iv << false << file << Password << None << QByteArray() << Finalization;
    QTest::newRow("a buffer of 16 bytes")
        << Iv << false << file << Password << None << QByteArray() << Finalization;
    // The ciphertext runs on past byte 512032, where the decoder cuts, so the first piece ends in
    // mid-stream without padding.
    QTest::newRow("a buffer encrypted whole, longer than a segment")
        << encryptWithIv(noise(600000, 5)) << false << file << Password << None << QByteArray()
        << Finalization;
    // The second segment has 104 bytes. Less the IV that leaves 88, which is five blocks and a
    // half.
    QTest::newRow("a damaged second segment discards the first")
        << segment + encryptWithIv(a).left(100) + "0123" << false << file << Password << None
        << QByteArray() << Finalization;
    // No bytes means no segments and thus no error, whereas decryptData given an empty buffer
    // reports one.
    QTest::newRow("empty uncompressed content")
        << QByteArray() << false << file << Password << None << QByteArray() << QString();
    QTest::newRow("a wrong password on uncompressed content")
        << encryptWithIv(a) << false << file << "wrong" << None << QByteArray() << Finalization;
    QTest::newRow("a trailing blank on the password for uncompressed content")
        << encryptWithIv(a) << false << file << Password + QLatin1Char(' ') << None << QByteArray()
        << Finalization;

    // Compressed content: each chunk encrypted on its own.
    QTest::newRow("zlib chunks") << encryptedChunk(zlibStream(a)) + encryptedChunk(zlibStream(b))
                                 << true << file << Password << Zlib << a + b << QString();
    // The 31 is zlib's window setting for a gzip wrapper around the same deflate data. Such chunks
    // are stored under the Zlib type, and the next row shows the wrapper may change from chunk to
    // chunk.
    QTest::newRow("gzip chunks") << encryptedChunk(zlibStream(a, 31)) << true << file << Password
                                 << Zlib << a << QString();
    QTest::newRow("zlib and gzip chunks mixed")
        << encryptedChunk(zlibStream(b, 31)) + encryptedChunk(zlibStream(a)) << true << file
        << Password << Zlib << b + a << QString();
    QTest::newRow("bzip2 chunks") << encryptedChunk(bzip2Stream(a)) + encryptedChunk(bzip2Stream(b))
                                  << true << file << Password << Bzip2 << a + b << QString();
    QTest::newRow("each chunk with its own random IV")
        << chunk(encryptBuffer(zlibStream(a), Password)) +
               chunk(encryptBuffer(zlibStream(b), Password))
        << true << file << Password << Zlib << a + b << QString();
    // A valid stream that holds no data adds nothing and is no error. A chunk with no stream at
    // all, as in the rows that decrypt to nothing, is one.
    QTest::newRow("a chunk of a stream of nothing")
        << encryptedChunk(zlibStream(QByteArray())) + encryptedChunk(zlibStream(a)) << true << file
        << Password << Zlib << a << QString();
    QTest::newRow("empty compressed content")
        << QByteArray() << true << file << Password << Zlib << QByteArray() << QString();
    QTest::newRow("a non-ASCII password")
        << encryptedChunk(zlibStream(a), QString::fromUtf8("\xc3\xbc\xc3\xb1\xc3\xaf")) << true
        << file << QString::fromUtf8("\xc3\xbc\xc3\xb1\xc3\xaf") << Zlib << a << QString();

    QTest::newRow("a wrong password on zlib chunks")
        << encryptedChunk(zlibStream(a)) << true << file << "wrong" << Zlib << QByteArray()
        << chunkFailed(Finalization);
    QTest::newRow("a trailing blank on the password for bzip2 chunks")
        << encryptedChunk(bzip2Stream(a)) << true << file << Password + QLatin1Char(' ') << Bzip2
        << QByteArray() << chunkFailed(Finalization);
    // Decryption succeeds here, since an empty plaintext still has its block of padding. The
    // complaint comes from the decompressor and so has no chunk prefix.
    QTest::newRow("a chunk that decrypts to nothing, zlib")
        << encryptedChunk(QByteArray()) << true << file << Password << Zlib << QByteArray()
        << "zlib: empty input";
    QTest::newRow("a chunk that decrypts to nothing, bzip2")
        << encryptedChunk(QByteArray()) << true << file << Password << Bzip2 << QByteArray()
        << "bzip2: empty input";
    QTest::newRow("a chunk of an IV alone") << chunk(Iv) << true << file << Password << Zlib
                                            << QByteArray() << chunkFailed(Finalization);
    QTest::newRow("a chunk shorter than an IV") << chunk("12345") << true << file << Password
                                                << Zlib << QByteArray() << chunkFailed(TooShort);
    // The right password yields bytes that are not a stream, and zlib answers with its data error,
    // -3.
    QTest::newRow("a chunk that decrypts to something other than a stream")
        << encryptedChunk("not a zlib stream") << true << file << Password << Zlib << QByteArray()
        << "zlib inflate failed: -3 (incorrect header check)";
    // Decryption is intact and only the stream inside is short: zlib runs out of input and returns
    // -5 without a text, while bzip2 in the next row returns -7 for an unexpected end.
    QTest::newRow("a chunk that decrypts to a stream cut short")
        << encryptedChunk(zlibStream(a).left(300)) << true << file << Password << Zlib
        << QByteArray() << "zlib inflate failed: -5 (no message)";
    QTest::newRow("a chunk that decrypts to a bzip2 stream cut short")
        << encryptedChunk(bzip2Stream(a).left(300)) << true << file << Password << Bzip2
        << QByteArray() << "bzip2 decompression failed: -7";
    QTest::newRow("a bad second chunk discards the first")
        << encryptedChunk(zlibStream(a)) + encryptedChunk(zlibStream(b), "other") << true << file
        << Password << Zlib << QByteArray() << chunkFailed(Finalization);
    // A value outside the named ones. It is met only when a decrypted chunk is to be decompressed,
    // so a wrong password would be reported first.
    QTest::newRow("an unknown compression type is found after decryption")
        << encryptedChunk(zlibStream(a)) << true << file << Password << CompressionType(5)
        << QByteArray() << "Unknown compression type";
    // The length in front of a chunk takes four bytes, so one to three left over cannot form a
    // header. The good chunk before them is discarded too.
    for (int stray = 1; stray <= 3; ++stray)
        QTest::addRow("encrypted chunks followed by %d stray bytes", stray)
            << encryptedChunk(zlibStream(a)) + QByteArray(stray, '\0') << true << file << Password
            << Zlib << QByteArray() << "Incomplete chunk header";
    QTest::newRow("a chunk length of zero")
        << bigEndian(0) + encryptWithIv(zlibStream(a)) << true << file << Password << Zlib
        << QByteArray() << "Invalid chunk size";
    // The header still gives the full length while one byte is gone, so the chunk claims one byte
    // more than remains.
    QTest::newRow("a chunk length past the end")
        << encryptedChunk(zlibStream(a)).chopped(1) << true << file << Password << Zlib
        << QByteArray() << "Invalid chunk size";
    // Read as a signed 32-bit number this length would be negative, and the one in the next row
    // would be -1. Both must count as too large and not slip below the limit.
    QTest::newRow("a chunk length of 2^31")
        << bigEndian(0x80000000u) + encryptWithIv(zlibStream(a)) << true << file << Password << Zlib
        << QByteArray() << "Invalid chunk size";
    QTest::newRow("a chunk length of 2^32 - 1")
        << bigEndian(0xffffffffu) + encryptWithIv(zlibStream(a)) << true << file << Password
        << Bzip2 << QByteArray() << "Invalid chunk size";

    // Nothing to decrypt.
    const QByteArray json = "{\"Encrypted\":true}";
    // Metadata is returned as it is even with a password and a compression type set. The next row
    // shows that a folder before the name makes no difference.
    QTest::newRow("a metadata file is returned as stored, compressed archive")
        << json << true << "package.json" << Password << Zlib << json << QString();
    QTest::newRow("a metadata file is returned as stored, uncompressed archive")
        << json << false << "sub/multisite.json" << Password << None << json << QString();
    // The type None wins over the password here: with decompress set, the bytes come back still
    // encrypted and without an error.
    QTest::newRow("decompress with type None returns the content unchanged")
        << encryptWithIv(a) << true << file << Password << None << encryptWithIv(a) << QString();
    // An empty password means that nothing is to be decrypted, so the ciphertext is handed back.
    // Only decryptData itself treats it as an error.
    QTest::newRow("uncompressed content without a password is returned unchanged")
        << encryptWithIv(a) << false << file << QString() << None << encryptWithIv(a) << QString();
    // The type given for the archive applies to every chunk. The first is inflated, the bzip2
    // chunk then fails as zlib data, and nothing is returned.
    QTest::newRow("compressed content without a password is only decompressed")
        << chunk(zlibStream(a)) + chunk(bzip2Stream(b)) << true << file << QString() << Zlib
        << QByteArray() << "zlib inflate failed: -3 (incorrect header check)";
    QTest::newRow("compressed content without a password decodes as plain chunks")
        << chunk(zlibStream(a)) + chunk(zlibStream(b, 31)) << true << file << QString() << Zlib
        << a + b << QString();
}

void TestDecryption::content()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, decompress);
    QFETCH(QString, entryName);
    QFETCH(QString, password);
    QFETCH(CompressionType, type);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);

    QString reason = Stale;
    // The arguments follow the columns of the table, apart from the expected values, and the
    // reason is the only sign that tells a failure from content that is rightly empty.
    const QByteArray decoded =
        decodeEncryptedContent(content, decompress, entryName, password, type, reason);
    QCOMPARE(reason, error);
    // Sizes are compared first because the check of the bytes after it can say only that they
    // differ, not how.
    QCOMPARE(decoded.size(), expected.size());
    QVERIFY(decoded == expected);
}

void TestDecryption::millionByteFileIsTwoSegments()
{
    // Compression is left at its default, so encodeContent takes the path that writes segments and
    // not chunks.
    Options options;
    options.password = Password;
    const QByteArray plain = noise(1000000, 6);
    const QByteArray stored = encodeContent(plain, options);
    // A full segment, then a 16-byte IV and the padded ciphertext of the 488000 bytes left.
    QCOMPARE(stored.size(), 512032 + 16 + 488016);

    QString reason = Stale;
    // The flag and the type have to match how the content was encoded: neither compressed nor
    // framed, so it is cut every 512032 bytes.
    const QByteArray decoded = decodeEncryptedContent(stored, false, QStringLiteral("big.bin"),
                                                      Password, CompressionType::None, reason);
    QCOMPARE(reason, QString());
    QCOMPARE(decoded.size(), plain.size());
    QVERIFY(decoded == plain);

    // Each segment is a buffer of its own, with its own IV.
    QVERIFY(decryptData(stored.left(512032), Password, reason) == plain.left(512000));
    // Everything after the first 512032 bytes decrypts without the segment before it, giving the
    // plaintext from byte 512000 on. A cipher state carried over between segments would break
    // this.
    QVERIFY(decryptData(stored.mid(512032), Password, reason) == plain.mid(512000));
}

// The tests need no windows, so this main creates only a core application. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDecryption)
#include "tst_decryption.moc"
