// The password check before a walk: how sure it is of a wrong password, how it copes with damaged
// first entries, and that it looks at only the start of a first buffer however large it decodes.

#include "archive/read/backupfile.h"
#include "archive/read/passwordcheck.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;
using namespace fixtures;

// Lets the verdict be a column of test data. It has to stand outside any namespace and before the
// first use as a column type.
Q_DECLARE_METATYPE(PasswordCheck)

namespace {
const QString Right = QStringLiteral("correct horse");

Options optionsOf(Compression compression, const QString &password = Right)
{
    Options options;
    options.compression = compression;
    options.password = password;
    return options;
}

// Takes its argument by value, so the caller's bytes stay as they were. The array must not be
// empty. The length does not change, so a chunk's framing still fits its payload.
QByteArray flipLastByte(QByteArray bytes)
{
    bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x01);
    return bytes;
}

// The content of data under the options with its padding spoilt: a damaged buffer.
QByteArray damaged(const QByteArray &data, const Options &options)
{
    return flipLastByte(encodeContent(data, options));
}

// A password of 1 to 24 printable characters, none of them the right one.
QString randomPassword(QRandomGenerator &random)
{
    QString password;
    // Length 1 to 24: bounded(24) gives 0 to 23. The characters run from 0x21 to 0x7e, as
    // bounded(0x5e) gives at most 0x5d.
    const int length = 1 + int(random.bounded(24));
    for (int i = 0; i < length; ++i)
        password += QChar(0x21 + int(random.bounded(0x5e)));
    // A draw equal to the right password is replaced by a new one; the generator has moved on, so
    // the second draw is not a repeat of the first.
    return password == Right ? randomPassword(random) : password;
}
} // namespace

// Each test builds archives in memory, has write() put them on disk and asks check() for the
// verdict. The tests share one temporary folder, which goes away with the object, and a counter
// that keeps file names apart.
class TestPasswordCheck : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before the other tests and skips them if it fails, so they can rely on the
    // folder.
    void initTestCase();
    void randomWrongPasswordsAreRefused_data();
    void randomWrongPasswordsAreRefused();
    void verdictOfTheFirstBuffers_data();
    void verdictOfTheFirstBuffers();
    void aBombOfAFirstChunkIsCheckedByItsStart_data();
    void aBombOfAFirstChunkIsCheckedByItsStart();

private:
    QString write(const QByteArray &archive);
    PasswordCheck check(const QString &path, const QString &password);

    QTemporaryDir dir;
    int files = 0;
};

void TestPasswordCheck::initTestCase()
{
    QVERIFY(dir.isValid());
}

// Returns the path of the new file, or an empty string if it could not be opened or took fewer
// bytes than given; callers test for that. The file is closed on return, so its bytes are on disk
// before an archive is opened from the path.
QString TestPasswordCheck::write(const QByteArray &archive)
{
    QString path = dir.filePath(QStringLiteral("check-%1.wpress").arg(++files));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size())
        return QString();
    return path;
}

PasswordCheck TestPasswordCheck::check(const QString &path, const QString &password)
{
    BackupFile archive(path, password);
    if (!archive.open())
        return PasswordCheck::Undecided;
    archive.probeOptions();
    // An arbitrary place away from the start: the check has to put the reading position back where
    // it found it. If it does not, the verdict is replaced by Undecided, which fails a test that
    // expects Correct or Wrong.
    archive.seek(100);
    const PasswordCheck verdict = checkPassword(archive);
    return archive.pos() == 100 ? verdict : PasswordCheck::Undecided;
}

void TestPasswordCheck::randomWrongPasswordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("archive");

    // Binary files of 31 bytes end in a single byte of padding, which random bytes also show once
    // in 256: only the three together tell the password.
    ArchiveWriter binary(optionsOf(Compression::None));
    binary.addMetadata();
    // At one chance in 256 for each file, a wrong password passes all three about once in 16.7
    // million tries. Two files would let one through in 65536, too often for the 10000 tries made
    // below.
    for (quint32 seed = 1; seed <= 3; ++seed)
        binary.addFile("wp-content/uploads", "blob-" + QByteArray::number(seed), noise(31, seed));
    QTest::newRow("three small binary files in segments") << binary.bytes();

    // These texts are 36, 38 and 37 bytes long and so end in 12, 10 and 11 bytes of padding, which
    // random bytes imitate far less often than a single one.
    ArchiveWriter textual(optionsOf(Compression::None));
    textual.addMetadata()
        .addFile(".", "index.php", "<?php require 'wp-blog-header.php';\n")
        .addFile("wp-content/themes/t", "style.css", "body { margin: 0 auto; color: #333; }\n")
        .addFile("wp-content", "readme.txt", "Hello, world. This is a readme file.\n");
    QTest::newRow("three small text files in segments") << textual.bytes();

    // The two files of 47 bytes are again one short of a multiple of 16, so each ends in one byte
    // of padding.
    ArchiveWriter large(optionsOf(Compression::None));
    large.addMetadata()
        .addFile("wp-content/uploads", "video.bin", noise(600000, 7))
        .addFile("wp-content/uploads", "a.bin", noise(47, 8))
        .addFile("wp-content/uploads", "b.bin", noise(47, 9));
    QTest::newRow("a first file of a full segment and more") << large.bytes();

    const QPair<const char *, Compression> kinds[] = {{"zlib chunks", Compression::Zlib},
                                                      {"gzip chunks", Compression::Gzip},
                                                      {"bzip2 chunks", Compression::Bzip2}};
    // Here a compressed stream lies beneath the encryption, so a wrong password has to get past
    // more than the padding.
    for (const auto &kind : kinds) {
        ArchiveWriter site(optionsOf(kind.second));
        site.addMetadata()
            .addFile(".", "index.php", "<?php\n")
            .addFile("wp-content/uploads", "x.bin", noise(40, 10))
            .addFile("wp-content", "big.txt", text(20000, 11));
        QTest::newRow(kind.first) << site.bytes();
    }
}

void TestPasswordCheck::randomWrongPasswordsAreRefused()
{
    QFETCH(QByteArray, archive);
    const QString path = write(archive);
    QVERIFY(!path.isEmpty());
    // Comes first because a check that called every password wrong would otherwise pass the loop
    // below.
    QCOMPARE(check(path, Right), PasswordCheck::Correct);

    // A fixed seed draws the same passwords on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    int accepted = 0;
    QString firstAccepted;
    for (int trial = 0; trial < 10000; ++trial) {
        const QString password = randomPassword(random);
        // Undecided counts as accepted too: nothing short of Wrong will do. The counter moves only
        // for an accepted password, and the first of those is kept for the message.
        if (check(path, password) != PasswordCheck::Wrong && accepted++ == 0)
            firstAccepted = password;
    }
    // The password goes in with the last arg() because it may itself contain a percent sign and a
    // digit, which a later arg() would take for a place to fill.
    QVERIFY2(accepted == 0,
             qPrintable(
                 QStringLiteral("%1 accepted, the first \"%2\"").arg(accepted).arg(firstAccepted)));
}

void TestPasswordCheck::verdictOfTheFirstBuffers_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("password");
    QTest::addColumn<PasswordCheck>("verdict");

    const auto Correct = PasswordCheck::Correct;
    const auto Wrong = PasswordCheck::Wrong;
    const auto Undecided = PasswordCheck::Undecided;
    // 25 bytes, so as a segment it ends in seven bytes of padding. One such buffer is enough to
    // confirm a password, unlike the weak ones further down.
    const QByteArray good = "<?php echo 'still here';\n";

    const QPair<const char *, Compression> kinds[] = {{"segments", Compression::None},
                                                      {"zlib chunks", Compression::Zlib},
                                                      {"bzip2 chunks", Compression::Bzip2}};
    for (const auto &kind : kinds) {
        const Options options = optionsOf(kind.second);
        // Two failures do not settle the matter: the third entry decodes and the verdict is
        // Correct.
        const QByteArray twoDamaged = ArchiveWriter(options)
                                          .addMetadata()
                                          .addStored(".", "one.php", damaged(good, options))
                                          .addStored(".", "two.php", damaged(good, options))
                                          .addFile(".", "three.php", good)
                                          .bytes();
        QTest::addRow("%s: two damaged entries, then a good one", kind.first)
            << twoDamaged << Right << Correct;
        QTest::addRow("%s: the same with a wrong password", kind.first)
            << twoDamaged << "wrong" << Wrong;
        // The fourth entry would decode with this password, but three failures in a row have
        // already decided.
        QTest::addRow("%s: three damaged entries look like a wrong password", kind.first)
            << ArchiveWriter(options)
                   .addMetadata()
                   .addStored(".", "one.php", damaged(good, options))
                   .addStored(".", "two.php", damaged(good, options))
                   .addStored(".", "three.php", damaged(good, options))
                   .addFile(".", "four.php", good)
                   .bytes()
            << Right << Wrong;
    }

    const Options segments = optionsOf(Compression::None);
    const Options zlib = optionsOf(Compression::Zlib);
    // Three weak buffers verify; fewer, with nothing against them, decide nothing.
    ArchiveWriter weak(segments);
    // Sizes 31, 15 and 47 each leave one byte of padding. The broken entry is cut to 40 bytes, two
    // and a half cipher blocks, and counts neither for nor against, so three.bin is the third
    // buffer to verify.
    weak.addMetadata()
        .addFile("u", "one.bin", noise(31, 1))
        .addFile("u", "two.bin", noise(15, 2))
        .addStored("u", "broken.bin", encodeContent(noise(31, 3), segments).left(40))
        .addFile("u", "three.bin", noise(47, 4));
    QTest::newRow("three weak buffers, a broken one between them passed over")
        << weak.bytes() << Right << Correct;
    ArchiveWriter twoWeak(segments);
    twoWeak.addMetadata()
        .addFile("u", "one.bin", noise(31, 1))
        .addFile("u", "two.bin", noise(15, 2));
    QTest::newRow("only two weak buffers") << twoWeak.bytes() << Right << Undecided;
    // Without the damaged entry this would be the undecided case above. Two weak buffers do not
    // outweigh one failure, so the verdict is Wrong.
    ArchiveWriter weakAndDamaged(segments);
    weakAndDamaged.addMetadata()
        .addStored("u", "bad.bin", damaged(noise(31, 1), segments))
        .addFile("u", "one.bin", noise(31, 2))
        .addFile("u", "two.bin", noise(31, 3));
    QTest::newRow("a damaged buffer and two weak ones") << weakAndDamaged.bytes() << Right << Wrong;

    // An empty file has no content to decrypt, and the metadata entry is not tried either.
    QTest::newRow("nothing encrypted to try")
        << ArchiveWriter(zlib).addMetadata().addFile(".", "empty.txt", "").bytes() << Right
        << Undecided;
    // The length reads 0xffffffff, far more than the few bytes that follow. Such an entry is not
    // held against the password, and good.php decides.
    QTest::newRow("a broken chunk length says nothing")
        << ArchiveWriter(zlib)
               .addMetadata()
               .addStored(".", "bad.php", QByteArray("\xff\xff\xff\xff", 4) + good)
               .addFile(".", "good.php", good)
               .bytes()
        << Right << Correct;
    // One package.json stands before the metadata and one after it, so the exception must not hang
    // on the place in the archive.
    QTest::newRow("a plugin's package.json stored plain is passed over")
        << ArchiveWriter(zlib)
               .addStored("wp-content/plugins/p", "package.json", "{\"name\":\"p\"}")
               .addMetadata()
               .addStored("wp-content/plugins/q", "package.json", damaged("{}", zlib))
               .addFile(".", "good.php", good)
               .bytes()
        << Right << Correct;
    // The buffer is encrypted whole with the right password, so decryption and padding succeed;
    // only the four bytes left over after the zlib stream tell against it. With no other entry to
    // try, that one failure gives Wrong.
    QTest::newRow("a stream with bytes after its end fails")
        << ArchiveWriter(zlib)
               .addMetadata()
               .addStored(".", "bad.php", chunk(encryptBuffer(zlibStream(good) + "junk", Right)))
               .bytes()
        << Right << Wrong;
}

void TestPasswordCheck::verdictOfTheFirstBuffers()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, password);
    QFETCH(PasswordCheck, verdict);
    const QString path = write(archive);
    QVERIFY(!path.isEmpty());
    QCOMPARE(check(path, password), verdict);
}

void TestPasswordCheck::aBombOfAFirstChunkIsCheckedByItsStart_data()
{
    // The compression travels as an int, since only PasswordCheck is declared as a metatype here,
    // and is cast back in the test. The sizes are shifted as qint64 because QtTest wants a value
    // of exactly the column's type.
    QTest::addColumn<int>("compression");
    QTest::addColumn<qint64>("decodedSize");

    // A few kilobytes that decode to a gigabyte: the check must stop long before. (Making a
    // bigger bomb only takes longer: the check decodes the same few kilobytes of it.)
    QTest::newRow("bzip2, 1 GiB of zeros") << int(Compression::Bzip2) << (qint64(1) << 30);
    QTest::newRow("zlib, 1 GiB of zeros") << int(Compression::Zlib) << (qint64(1) << 30);
}

void TestPasswordCheck::aBombOfAFirstChunkIsCheckedByItsStart()
{
    QFETCH(int, compression);
    QFETCH(qint64, decodedSize);
    const Options options = optionsOf(Compression(compression));
    // The pattern functions are given a size, not a buffer, so this test holds the compressed
    // stream and not the gigabyte it stands for.
    const QByteArray stream = options.compression == Compression::Bzip2
                                  ? bzip2Pattern(decodedSize)
                                  : deflatePattern(decodedSize);
    const QString path = write(ArchiveWriter(options)
                                   .addMetadata()
                                   .addStored(".", "bomb.bin", chunk(encryptBuffer(stream, Right)))
                                   .bytes());
    QVERIFY(!path.isEmpty());
    // The start of the stream has to be enough for Correct, with its end not yet seen; in the
    // small stream with junk behind it, the end is what decides. One buffer must also be enough
    // for Wrong.
    QCOMPARE(check(path, Right), PasswordCheck::Correct);
    QCOMPARE(check(path, QStringLiteral("wrong")), PasswordCheck::Wrong);
}

QTEST_GUILESS_MAIN(TestPasswordCheck)
#include "tst_passwordcheck.moc"
