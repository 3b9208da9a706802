// Where metadata belongs: only the top-level package.json or multisite.json is left as stored; a
// file of the same name in a folder is decoded like every other, and the framing check tells one
// that an older archive stored plain.

#include "archive/read/framingcheck.h"
#include "archive/run/entrypolicy.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"

#include <QBuffer>
#include <QtTest>

using namespace testwriter;
using namespace fixtures;

// Checks the two decisions that settle how an entry's bytes are read. decodePlanFor() chooses the
// framing, the compression and the key from the entry's path and the archive's options;
// contentMatchesFraming() then looks at the stored bytes and tells whether they can have that
// framing. Both tests take their cases from a _data slot and work in memory, without an archive on
// disk. The two declarations here let the enums travel through the test tables.
Q_DECLARE_METATYPE(CompressionType)
Q_DECLARE_METATYPE(DecodePlan::Framing)

namespace {
const QString Password = QStringLiteral("pw");
}

class TestMetadataPlacement : public QObject
{
    Q_OBJECT

private slots:
    void planOfAMetadataNamedEntry_data();
    void planOfAMetadataNamedEntry();
    void contentMatchesFraming_data();
    void contentMatchesFraming();
};

void TestMetadataPlacement::planOfAMetadataNamedEntry_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<CompressionType>("type");
    QTest::addColumn<DecodePlan::Framing>("framing");
    QTest::addColumn<bool>("keyed");

    const auto Stored = DecodePlan::Framing::Stored;
    const auto Chunked = DecodePlan::Framing::Chunked;
    const auto Segmented = DecodePlan::Framing::Segmented;
    const auto None = CompressionType::None;
    const auto Zlib = CompressionType::Zlib;
    const auto Bzip2 = CompressionType::Bzip2;
    const QString plugin = QStringLiteral("wp-content/plugins/foo");

    // An empty prefix and "." both mean the top level, and there the name outweighs the options:
    // the entry is Stored and has no key even when the archive is encrypted and compressed.
    QTest::newRow("the top-level package.json of a compressed archive")
        << ""
        << "package.json" << false << Zlib << Stored << false;
    QTest::newRow("multisite.json in . of an encrypted bzip2 archive")
        << "."
        << "multisite.json" << true << Bzip2 << Stored << false;
    QTest::newRow("the top-level package.json of an encrypted archive")
        << "."
        << "package.json" << true << None << Stored << false;
    // Away from the top level the options decide: compression gives Chunked, encryption without
    // compression Segmented, and neither Stored. A key is present exactly when the archive is
    // encrypted.
    QTest::newRow("a plugin's package.json in a compressed archive")
        << plugin << "package.json" << false << Zlib << Chunked << false;
    QTest::newRow("a plugin's package.json in an encrypted compressed archive")
        << plugin << "package.json" << true << Bzip2 << Chunked << true;
    QTest::newRow("a plugin's package.json in an encrypted archive")
        << plugin << "package.json" << true << None << Segmented << true;
    QTest::newRow("a plugin's package.json in a plain archive")
        << plugin << "package.json" << false << None << Stored << false;
    // The prefix is empty but the name holds the folders, so the decision has to rest on the
    // joined path.
    QTest::newRow("a folder inside the name")
        << ""
        << "wp-content/plugins/foo/package.json" << false << Zlib << Chunked << false;
    QTest::newRow("an ordinary top-level file") << "."
                                                << "index.php" << true << Zlib << Chunked << true;
}

void TestMetadataPlacement::planOfAMetadataNamedEntry()
{
    QFETCH(QString, prefix);
    QFETCH(QString, name);
    QFETCH(bool, encrypted);
    QFETCH(CompressionType, type);
    QFETCH(DecodePlan::Framing, framing);
    QFETCH(bool, keyed);

    EntryHeader header;
    header.prefix = prefix;
    header.name = name;
    header.size = 100;
    ArchiveOptions options;
    options.encrypted = encrypted;
    options.compressionType = type;
    // A key is offered in each row, so its absence from the plan is the function's choice.
    const DecodePlan plan = decodePlanFor(header, options, AesKey(Password));
    QCOMPARE(plan.framing, framing);
    QCOMPARE(plan.key.has_value(), keyed);
    // The compression type is compared only where chunks are to be decompressed.
    if (framing == DecodePlan::Framing::Chunked)
        QCOMPARE(plan.type, type);
}

void TestMetadataPlacement::contentMatchesFraming_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<DecodePlan::Framing>("framing");
    QTest::addColumn<bool>("matches");

    const auto Stored = DecodePlan::Framing::Stored;
    const auto Chunked = DecodePlan::Framing::Chunked;
    const auto Segmented = DecodePlan::Framing::Segmented;
    const QByteArray json = "{\n  \"name\": \"foo\",\n  \"version\": \"1.0.0\"\n}\n";
    const QByteArray chunks = chunk(zlibStream(json)) + chunk(zlibStream(text(3000)));

    QTest::newRow("chunks that fill the content") << chunks << Chunked << true;
    // Encryption lies inside the chunk, so its length can be read without the password.
    QTest::newRow("encrypted chunks")
        << chunk(encryptBuffer(zlibStream(json), Password)) << Chunked << true;
    QTest::newRow("empty content") << QByteArray() << Chunked << true;
    // Read as a four-byte big-endian length, the opening characters give over two billion, far
    // past the end.
    QTest::newRow("a JSON text") << json << Chunked << false;
    // The first length is 2 and "{}" fills it, so looking at one chunk would not be enough. The
    // explicit size keeps the zero bytes, at which a plain C string would end.
    QTest::newRow("a JSON text that starts with small bytes")
        << QByteArray("\0\0\0\x02{}", 6) + json << Chunked << false;
    // Skipping the zero length would leave chunks that fit exactly, so it has to be refused in
    // itself.
    QTest::newRow("a chunk length of zero") << bigEndian(0) + chunks << Chunked << false;
    QTest::newRow("a chunk past the end") << chunks.left(chunks.size() - 1) << Chunked << false;
    QTest::newRow("stray bytes after the last chunk") << chunks + "xyz" << Chunked << false;
    QTest::newRow("stored content always fits") << json << Stored << true;

    QTest::newRow("one segment") << encryptBuffer(json, Password) << Segmented << true;
    QTest::newRow("a full segment and a short one")
        << encryptBuffer(noise(SegmentPlainLength), Password) + encryptBuffer("x", Password)
        << Segmented << true;
    // The text has 42 bytes, which is not a multiple of the 16-byte block.
    QTest::newRow("a JSON text not of whole blocks") << json.left(47) << Segmented << false;
    // One whole block, but with no encrypted data after the IV.
    QTest::newRow("an IV alone") << QByteArray(16, 'x') << Segmented << false;
    // By length alone, a plain text of whole blocks cannot be told from a segment.
    QTest::newRow("a JSON text of whole blocks") << (json + json).left(48) << Segmented << true;
}

void TestMetadataPlacement::contentMatchesFraming()
{
    QFETCH(QByteArray, content);
    QFETCH(DecodePlan::Framing, framing);
    QFETCH(bool, matches);

    // The content between other bytes, as in an archive: the check reads only its own.
    QByteArray archive = QByteArray(37, '\x7f') + content + bigEndian(4) + "tail";
    QBuffer device(&archive);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(device.seek(37));
    DecodePlan plan;
    plan.framing = framing;
    plan.type = CompressionType::Zlib;
    // The leading :: is needed because this slot has the same name and would hide the free
    // function.
    QCOMPARE(::contentMatchesFraming(device, content.size(), plan), matches);
    // The position must be back at the start of the content, so that decoding can begin from
    // there.
    QCOMPARE(device.pos(), qint64(37));
}

QTEST_GUILESS_MAIN(TestMetadataPlacement)
#include "tst_metadataplacement.moc"
