// Known-answer archives from an independent writer: each extracts to the recorded files, and the
// recorded key and encrypted buffer agree with the password.

#include "archive/read/backupfile.h"
#include "decode/aesdecryptor.h"
#include "tests/support/archivewriter.h"
#include "tests/support/walks.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Checks the reading code against archives and values recorded in a folder outside the test, so
// that an error shared by this project's own writer and reader cannot hide. initTestCase() loads
// vectors.json into known, which the key, buffer and extraction tests then read; if it skips or
// fails, QtTest runs none of them. Each archive is opened twice, first to learn its options and
// then to extract, and the result is compared by SHA-256.
Q_DECLARE_METATYPE(CompressionType)

namespace {
QString vectorsDir()
{
    // The folder is fixed at build time: the macro must expand to a string literal.
    return QStringLiteral(KESTRUNE_VECTORS_DIR);
}

QJsonObject vectors()
{
    QFile file(vectorsDir() + QStringLiteral("/vectors.json"));
    // A file that cannot be opened gives an empty object, and so does one that is not a JSON
    // object; initTestCase() turns both into a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// SHA-256 in hex of every file below root, by path relative to it.
QMap<QString, QString> digestsBelow(const QString &root)
{
    QMap<QString, QString> digests;
    // Hidden files are included, so one that was extracted but not recorded is noticed too.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        digests.insert(
            QDir(root).relativeFilePath(file.fileName()),
            QString::fromLatin1(
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
    }
    return digests;
}
} // namespace

class TestVectors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyArchiveIsInTheTable();
    void archiveExtractsToTheRecordedFiles_data();
    void archiveExtractsToTheRecordedFiles();
    void keyIsTheRecordedOne();
    void recordedBufferDecrypts();

private:
    // The contents of vectors.json, set once in initTestCase() and only read afterwards.
    QJsonObject known;
};

void TestVectors::initTestCase()
{
    // A checkout on its own has no vectors beside it; CI sets KESTRUNE_REQUIRE_VECTORS (.ci/run),
    // so that there the absence fails instead of passing as a skip.
    if (!QFileInfo(vectorsDir()).isDir()) {
        const QByteArray reason = "no known-answer archives: " + vectorsDir().toLocal8Bit() +
                                  " is not a folder (CMake cache variable KESTRUNE_VECTORS_DIR)";
        // Unset, zero and non-numeric values all read as 0 and lead to the skip.
        if (qEnvironmentVariableIntValue("KESTRUNE_REQUIRE_VECTORS") != 0)
            QFAIL(reason.constData());
        QSKIP(reason.constData());
    }
    known = vectors();
    QVERIFY2(!known.isEmpty(), qPrintable(vectorsDir()));
}

void TestVectors::everyArchiveIsInTheTable()
{
    QStringList names = QDir(vectorsDir()).entryList({QStringLiteral("*.wpress")}, QDir::Files);
    names.sort();
    // An archive added to the folder fails here until it is named, as a reminder to give it a row
    // in the extraction test, whose six rows cover this list. In sorted order "encrypted-zlib"
    // comes before "encrypted.wpress" because '-' sorts before '.'.
    QCOMPARE(names, (QStringList{"bzip2.wpress", "encrypted-zlib.wpress", "encrypted.wpress",
                                 "gzip.wpress", "plain.wpress", "zlib.wpress"}));
}

void TestVectors::archiveExtractsToTheRecordedFiles_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<CompressionType>("type");

    QTest::newRow("stored") << "plain.wpress" << false << CompressionType::None;
    QTest::newRow("zlib chunks") << "zlib.wpress" << false << CompressionType::Zlib;
    // Gzip has no type of its own here: the reader reports both formats as Zlib.
    QTest::newRow("gzip chunks") << "gzip.wpress" << false << CompressionType::Zlib;
    QTest::newRow("bzip2 chunks") << "bzip2.wpress" << false << CompressionType::Bzip2;
    QTest::newRow("encrypted segments") << "encrypted.wpress" << true << CompressionType::None;
    QTest::newRow("encrypted zlib chunks")
        << "encrypted-zlib.wpress" << true << CompressionType::Zlib;
}

void TestVectors::archiveExtractsToTheRecordedFiles()
{
    QFETCH(QString, archive);
    QFETCH(bool, encrypted);
    QFETCH(CompressionType, type);
    const QString path = vectorsDir() + QLatin1Char('/') + archive;

    // As a run goes: a probe file without password learns the options, then the extraction file
    // gets the password when one is needed.
    BackupFile probe(path, QString());
    QVERIFY(probe.open());
    QVERIFY(probe.hasEndOfFileMarker());
    QCOMPARE(probe.encrypted(), encrypted);
    QCOMPARE(probe.compressionType(), type);
    probe.close();

    BackupFile backup(path,
                      encrypted ? known.value(QStringLiteral("password")).toString() : QString());
    QVERIFY(backup.open());
    // The options found by the probe are handed over before anything is extracted.
    backup.setEncrypted(probe.encrypted());
    backup.setCompressionType(probe.compressionType());
    QVERIFY(backup.hasEndOfFileMarker());
    QStringList errors;
    // Gathers the reported errors, so that an extraction which returns true but complained on the
    // way still fails.
    connect(&backup, &BackupFile::error, this, [&](const QString &text) { errors << text; });
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QVERIFY(extractAll(backup, QDir(out.path())));
    QCOMPARE(errors, QStringList());

    // package.json is checked apart from the others, as JSON, and then removed, because the
    // recorded digests do not list it.
    QMap<QString, QString> digests = digestsBelow(out.path());
    QVERIFY(digests.contains(QStringLiteral("package.json")));
    QFile metadata(out.filePath(QStringLiteral("package.json")));
    QVERIFY(metadata.open(QIODevice::ReadOnly));
    QVERIFY(QJsonDocument::fromJson(metadata.readAll()).isObject());
    // The exact text of package.json is compared for this one archive only; for the others it is
    // enough that it parses as an object.
    if (archive == QLatin1String("encrypted.wpress")) {
        // The file was read to its end above and would otherwise yield nothing.
        metadata.seek(0);
        QCOMPARE(QString::fromUtf8(metadata.readAll()),
                 known.value(QStringLiteral("package.json")).toString());
    }
    digests.remove(QStringLiteral("package.json"));

    QMap<QString, QString> expected;
    const QJsonObject files = known.value(QStringLiteral("files_sha256")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it)
        expected.insert(it.key(), it.value().toString());
    // Whole maps are compared, so missing, surplus and renamed files fail as well as changed
    // content.
    QCOMPARE(digests, expected);
}

// The test writer's key and the reader's are each compared with the recorded one, not just with
// each other, so the same mistake in both would still show.
void TestVectors::keyIsTheRecordedOne()
{
    const QString password = known.value(QStringLiteral("password")).toString();
    const QByteArray key =
        QByteArray::fromHex(known.value(QStringLiteral("key_hex")).toString().toLatin1());
    // The 32 bytes are those of an AES-256 key; the comparison below reads just as many from the
    // derived key.
    QCOMPARE(key.size(), 32);
    QCOMPARE(testwriter::keyFor(password), key);
    const AesKey derived(password);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(derived.data()), 32), key);
}

void TestVectors::recordedBufferDecrypts()
{
    const QString password = known.value(QStringLiteral("password")).toString();
    const QByteArray buffer = QByteArray::fromHex(
        known.value(QStringLiteral("encrypted_buffer_hex")).toString().toLatin1());
    // Starts with a text so that the check below proves that a successful decryption clears the
    // error.
    QString error = QStringLiteral("stale");
    const QByteArray plain = decryptData(buffer, password, error);
    QCOMPARE(error, QString());
    QCOMPARE(QString::fromUtf8(plain),
             known.value(QStringLiteral("encrypted_buffer_plaintext")).toString());
    // And the test writer, given the same IV, makes that very buffer.
    QCOMPARE(testwriter::encryptBuffer(plain, password, buffer.left(16)), buffer);
}

QTEST_GUILESS_MAIN(TestVectors)
#include "tst_vectors.moc"
