// The archive options probe: which entry is the metadata file, and what its JSON gives.

#include "archive/read/backupfile.h"
#include "archive/run/entrypolicy.h"
#include "tests/support/archivewriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;

// These tests write small archives to a temporary folder, let BackupFile probe them, and compare
// the encryption flag and compression type it reports with the expected ones. One group of rows
// takes the options from the JSON of a metadata entry. A second gives the archive a top-level
// metadata file that cannot be used, so that the options have to be inferred from the stored
// content or stay at their defaults. The remaining tests call the helpers for names and JSON
// values directly, which tells a wrong rule there apart from a fault in the walk through the
// archive.
Q_DECLARE_METATYPE(CompressionType)

namespace {
// Both values differ from the defaults, false and None. A row that holds this JSON but expects the
// defaults therefore proves that the probe did not use it.
const QByteArray EncryptedBzip2 =
    "{\"Encrypted\":true,\"Compression\":{\"Enabled\":true,\"Type\":\"bzip2\"}}";

// An archive of one ordinary file and then a metadata file holding json.
QByteArray withMetadata(const QByteArray &json, const QByteArray &name = "package.json")
{
    // The ordinary file comes first so that the probe has to step over an entry before it meets
    // the metadata. Its content is plain text, which gives no hint of compression or encryption.
    return ArchiveWriter()
        .addFile("wp-content", "index.php", "<?php")
        .addMetadata(name, json)
        .bytes();
}
} // namespace

// Qt Test runs the private slots in the order they are declared. Before a test it calls the slot
// of the same name with _data, then runs the test once for each row. A _data slot must keep the
// exact name of its test, or the test runs without rows and QFETCH fails.
class TestProbeOptions : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name before the other tests, and runs none of them if it
    // fails.
    void initTestCase();
    void metadataGivesTheOptions_data();
    void metadataGivesTheOptions();
    void unreadableMetadataLeavesTheContentToTell_data();
    void unreadableMetadataLeavesTheContentToTell();
    void metadataFileNamesInOrder();
    void metadataFileTest_data();
    void metadataFileTest();
    void topLevelMetadata_data();
    void topLevelMetadata();
    void booleanLikeValues_data();
    void booleanLikeValues();

private:
    // Lives as long as the test object and removes the folder with its archives when it is
    // destroyed.
    QTemporaryDir dir;
    // Shared by both tests that write archives and never reset, so each row gets a file name of
    // its own.
    int fileCount = 0;
};

void TestProbeOptions::initTestCase()
{
    // The constructor of QTemporaryDir reports no error by itself. Without this check a folder
    // that could not be created would show up later as a failed open in every row.
    QVERIFY(dir.isValid());
}

// Each row pairs the bytes of a whole archive with the options the probe must report. The rows go
// from what the JSON says, through metadata that cannot be read, to the choice between several
// candidate entries.
void TestProbeOptions::metadataGivesTheOptions_data()
{
    // The values streamed into a row must follow the order and the exact types of these columns,
    // as Qt Test checks both while the table is built.
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<bool>("encrypted");
    // CompressionType can be a column only because it is declared as a metatype at the top.
    QTest::addColumn<CompressionType>("type");

    const auto None = CompressionType::None;
    const auto Zlib = CompressionType::Zlib;
    const auto Bzip2 = CompressionType::Bzip2;

    // What the JSON says.
    QTest::newRow("Encrypted true without Compression")
        << withMetadata("{\"Encrypted\":true}") << true << None;
    QTest::newRow("Encrypted the string 1, Compression enabled with bzip2")
        << withMetadata(
               "{\"Encrypted\":\"1\",\"Compression\":{\"Enabled\":true,\"Type\":\"bzip2\"}}")
        << true << Bzip2;
    QTest::newRow("no Encrypted, Enabled the string TRUE and Type gzip in mixed case")
        << withMetadata("{\"Compression\":{\"Enabled\":\"TRUE\",\"Type\":\"GzIp\"}}") << false
        << Zlib;
    QTest::newRow("Type zlib in capitals")
        << withMetadata("{\"Compression\":{\"Enabled\":true,\"Type\":\"ZLIB\"}}") << false << Zlib;
    QTest::newRow("Enabled the string 1 counts")
        << withMetadata("{\"Compression\":{\"Enabled\":\"1\",\"Type\":\"zlib\"}}") << false << Zlib;
    QTest::newRow("Enabled false with Type zlib")
        << withMetadata("{\"Compression\":{\"Enabled\":false,\"Type\":\"zlib\"}}") << false << None;
    QTest::newRow("Type zlib without Enabled")
        << withMetadata("{\"Compression\":{\"Type\":\"zlib\"}}") << false << None;
    QTest::newRow("Enabled true without Type")
        << withMetadata("{\"Compression\":{\"Enabled\":true}}") << false << None;
    // A JSON number is not taken as a boolean, although the string "1" in the row above it is.
    // With Enabled read as false, the valid Type has no effect.
    QTest::newRow("Enabled the number 1 does not count")
        << withMetadata("{\"Compression\":{\"Enabled\":1,\"Type\":\"zlib\"}}") << false << None;
    // A Compression value of the wrong kind costs only the compression: Encrypted is still taken
    // from the same object.
    QTest::newRow("Compression the string zlib rather than an object")
        << withMetadata("{\"Encrypted\":true,\"Compression\":\"zlib\"}") << true << None;
    QTest::newRow("a Type other than the three names")
        << withMetadata("{\"Compression\":{\"Enabled\":true,\"Type\":\"lzma\"}}") << false << None;
    // Letter case is ignored in Type, as the ZLIB row shows, but blanks are not trimmed, so "
    // zlib" counts as an unknown name.
    QTest::newRow("a Type with a blank around the name")
        << withMetadata("{\"Compression\":{\"Enabled\":true,\"Type\":\" zlib\"}}") << false << None;
    QTest::newRow("a Type that is not a string")
        << withMetadata("{\"Compression\":{\"Enabled\":true,\"Type\":1}}") << false << None;
    QTest::newRow("Encrypted the number 1") << withMetadata("{\"Encrypted\":1}") << false << None;
    QTest::newRow("Encrypted the string TRUE")
        << withMetadata("{\"Encrypted\":\"TRUE\"}") << true << None;
    QTest::newRow("Encrypted the string yes")
        << withMetadata("{\"Encrypted\":\"yes\"}") << false << None;
    QTest::newRow("Encrypted false, compression enabled")
        << withMetadata(
               "{\"Encrypted\":false,\"Compression\":{\"Enabled\":true,\"Type\":\"zlib\"}}")
        << false << Zlib;
    QTest::newRow("key names are matched case-sensitively")
        << withMetadata("{\"encrypted\":true,\"compression\":{\"enabled\":true,\"type\":\"zlib\"}}")
        << false << None;
    QTest::newRow("other keys are ignored")
        << withMetadata("{\"SiteURL\":\"https://example.test\",\"Encrypted\":true,"
                        "\"Plugin\":{\"Version\":\"7\"}}")
        << true << None;

    // When the metadata cannot be read, the defaults.
    QTest::newRow("no metadata file in the archive")
        << ArchiveWriter().addFile("", "a.txt", "{\"Encrypted\":true}").bytes() << false << None;
    // The marker is placed by hand in the middle. The metadata after it is valid, so a walk that
    // went on past the marker would report true and Bzip2.
    QTest::newRow("the end-of-file marker before any metadata file")
        << ArchiveWriter()
               .addFile("", "a.txt", "a")
               .addRaw(endMarker())
               .addMetadata("package.json", EncryptedBzip2)
               .bytes()
        << false << None;
    QTest::newRow("the end of the file before any metadata file")
        << ArchiveWriter().addFile("", "a.txt", "a").bytes(false) << false << None;
    // The size field "1x" is not a number, so the start of the next header cannot be known. The
    // walk must stop there and not find the valid metadata that follows.
    QTest::newRow("a damaged header before the metadata file")
        << ArchiveWriter()
               .addRaw(entryHeader("a.txt", "1x", ""))
               .addMetadata("package.json", EncryptedBzip2)
               .bytes()
        << false << None;
    // The header announces ten bytes more than follow: the JSON has 64 bytes and the header says
    // 74. The JSON present is complete in itself, yet an entry that is cut short must not be used.
    QTest::newRow("the metadata content cut short")
        << ArchiveWriter()
               .addRaw(entryHeader("package.json", EncryptedBzip2.size() + 10, ""))
               .addRaw(EncryptedBzip2)
               .bytes(false)
        << false << None;
    // The object is never closed, so the whole text fails to parse, and the Encrypted value in
    // front of the error is not used. Looking at the content changes nothing, since index.php is
    // plain text.
    QTest::newRow("invalid JSON") << withMetadata("{\"Encrypted\":true,") << false << None;
    QTest::newRow("an empty metadata file") << withMetadata("") << false << None;
    QTest::newRow("top level an array, not an object")
        << withMetadata("[{\"Encrypted\":true}]") << false << None;

    // Which entry is the metadata file.
    QTest::newRow("package.json as the first entry")
        << ArchiveWriter().addMetadata("package.json", EncryptedBzip2).bytes() << true << Bzip2;
    QTest::newRow("a name ending in /package.json")
        << withMetadata(EncryptedBzip2, "site/package.json") << true << Bzip2;
    QTest::newRow("multisite.json")
        << withMetadata(EncryptedBzip2, "multisite.json") << true << Bzip2;
    // The bytes c2 a0 are the no-break space in UTF-8. The entry is found all the same, while
    // isMetadataFile() by itself refuses a name with an ordinary blank at its end.
    QTest::newRow("a name with a trailing no-break space still counts")
        << withMetadata(EncryptedBzip2, "package.json\xc2\xa0") << true << Bzip2;
    QTest::newRow("a name in other letter case is an ordinary file")
        << withMetadata(EncryptedBzip2, "Package.json") << false << None;
    QTest::newRow("a name with more text after package.json is an ordinary file")
        << withMetadata(EncryptedBzip2, "package.json.bak") << false << None;
    QTest::newRow("a name ending in a slash is an ordinary file")
        << withMetadata(EncryptedBzip2, "package.json/") << false << None;
    // Here package.json is the folder and x.json the file, so the full path contains the name but
    // does not end in it.
    QTest::newRow("the prefix does not make a metadata file")
        << ArchiveWriter().addStored("package.json", "x.json", EncryptedBzip2).bytes() << false
        << None;
    // The position in the archive decides, not the order of metadataFileNames, where package.json
    // comes first. The result is Zlib from the first file and not Bzip2 from the second.
    QTest::newRow("multisite.json before package.json is the one read")
        << ArchiveWriter()
               .addMetadata("multisite.json",
                            "{\"Compression\":{\"Enabled\":true,\"Type\":\"zlib\"}}")
               .addMetadata("package.json", EncryptedBzip2)
               .bytes()
        << false << Zlib;
    // A top-level metadata file settles the search even when it cannot be parsed. If the walk went
    // on to multisite.json, the result would be true and Bzip2.
    QTest::newRow("invalid JSON before a valid metadata file ends the walk")
        << ArchiveWriter()
               .addMetadata("package.json", "not json")
               .addMetadata("multisite.json", EncryptedBzip2)
               .bytes()
        << false << None;
    // The archive's own metadata lies in the top folder; a plugin's package.json is an ordinary
    // file, and decides only in an archive without a top-level one.
    const QByteArray pluginJson = "{\"name\":\"a-plugin\",\"Encrypted\":false}";
    // The nested JSON says Encrypted false and the top-level one true, so the result shows which
    // of them was used.
    QTest::newRow("a plugin's package.json before the top-level one")
        << ArchiveWriter()
               .addStored("wp-content/plugins/foo", "package.json", pluginJson)
               .addMetadata("package.json", EncryptedBzip2)
               .bytes()
        << true << Bzip2;
    // The nested file holds a zlib chunk, not JSON text, and this must not end the search as
    // invalid top-level JSON would. The "." given for the metadata file is another way to write
    // the top folder.
    QTest::newRow("a compressed plugin package.json before the top-level one")
        << ArchiveWriter()
               .addStored("wp-content/plugins/foo", "package.json", chunk(zlibStream(pluginJson)))
               .addMetadata("multisite.json", EncryptedBzip2, ".")
               .bytes()
        << true << Bzip2;
    // The prefix is empty, but the slashes in the name still place the file in a folder. A check
    // of the prefix alone would take it for the archive's own metadata.
    QTest::newRow("a folder inside the name is not the top folder")
        << ArchiveWriter()
               .addStored("", "wp-content/plugins/foo/package.json", pluginJson)
               .addMetadata("package.json", EncryptedBzip2)
               .bytes()
        << true << Bzip2;
    QTest::newRow("only nested metadata files: the first decides")
        << ArchiveWriter()
               .addMetadata("package.json", EncryptedBzip2, "site")
               .addMetadata("package.json", "{\"Encrypted\":false}", "other")
               .bytes()
        << true << Bzip2;
    // The nested file has been seen and is valid, but it serves only when there is no top-level
    // one. The header that follows announces 1000 bytes and only two come, so the defaults apply.
    QTest::newRow("a top-level metadata file cut short is not replaced by a nested one")
        << ArchiveWriter()
               .addMetadata("package.json", EncryptedBzip2, "site")
               .addRaw(entryHeader("package.json", 1000, ""))
               .addRaw("{}")
               .bytes(false)
        << false << None;
    // The damaged header ends the walk before the top-level file, whose empty object would have
    // given false and None. The nested file found until then still decides.
    QTest::newRow("a nested metadata file, then a damaged header")
        << ArchiveWriter()
               .addMetadata("package.json", EncryptedBzip2, "site")
               .addRaw(entryHeader("a.txt", "1x", ""))
               .addMetadata("package.json", "{}")
               .bytes()
        << true << Bzip2;
    // The probe has to skip 3 MiB of content and then an entry without any content. An error in
    // either step would make it look for the next header in the wrong place.
    QTest::newRow("a metadata file after large ordinary entries")
        << ArchiveWriter()
               .addStored("a", "big.bin", QByteArray(3 << 20, 'x'))
               .addStored("", "empty.txt", QByteArray())
               .addMetadata("package.json", EncryptedBzip2)
               .bytes()
        << true << Bzip2;
}

void TestProbeOptions::metadataGivesTheOptions()
{
    QFETCH(QByteArray, archive);
    QFETCH(bool, encrypted);
    QFETCH(CompressionType, type);

    const QString path = dir.filePath(QStringLiteral("probe-%1.wpress").arg(++fileCount));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(archive), qint64(archive.size()));
    // QFile buffers its writes, so the archive must be closed before BackupFile reads it, or the
    // end could be missing.
    out.close();

    BackupFile file(path, QString());
    // Opposite values first: the probe must set both options, not only the ones it finds.
    file.setEncrypted(!encrypted);
    // The start value is never the expected one: Zlib starts from Bzip2, while None and Bzip2
    // start from Zlib.
    file.setCompressionType(type == CompressionType::Zlib ? CompressionType::Bzip2
                                                          : CompressionType::Zlib);
    // The file has not been opened here, so the first probe has to work on a closed BackupFile.
    // The later calls cover an open one.
    file.probeOptions();
    QCOMPARE(file.encrypted(), encrypted);
    QCOMPARE(file.compressionType(), type);

    // The same again on the open file: an unchanged archive gives the same options every time.
    QVERIFY(file.open());
    file.probeOptions();
    file.probeOptions();
    QCOMPARE(file.encrypted(), encrypted);
    QCOMPARE(file.compressionType(), type);
    // The probe reads its way through the archive but must leave the position of an open file
    // where it was, which is the start here.
    QCOMPARE(file.pos(), qint64(0));
}

// Most rows have a top-level metadata file that is not a JSON object, which is what makes the
// probe look at the content. The inferred column tells options concluded from the content apart
// from defaults that merely have the same values.
void TestProbeOptions::unreadableMetadataLeavesTheContentToTell_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("inferred");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<CompressionType>("type");

    const auto None = CompressionType::None;
    const auto Zlib = CompressionType::Zlib;
    const auto Bzip2 = CompressionType::Bzip2;
    const QString pw = QStringLiteral("pw");
    const QByteArray data = QByteArray("<?php echo 1;\n").repeated(200);
    // Builds an archive with unusable top-level metadata and one file for each element of the
    // list, named f1, f2 and so on. The files hold the same 2800 bytes and differ only in how
    // these are encoded.
    const auto site = [&](const QList<Options> &each) {
        ArchiveWriter writer;
        writer.addMetadata("package.json", "not json");
        int i = 0;
        for (const Options &options : each)
            writer.addStored("wp-content", "f" + QByteArray::number(++i),
                             encodeContent(data, options));
        return writer.bytes();
    };
    const Options zlib{Compression::Zlib, QString(), 1024};
    const Options gzip{Compression::Gzip, QString(), 1024};
    const Options bzip2{Compression::Bzip2, QString(), 1024};
    const Options plain;
    const Options encryptedZlib{Compression::Zlib, pw, 1024};
    const Options encrypted{Compression::None, pw, 1024};

    QTest::newRow("zlib chunks") << site({zlib, zlib}) << QString() << true << false << Zlib;
    // The two stream formats lead to one result, just as the Type gzip does in the JSON.
    QTest::newRow("zlib and gzip chunks both read as Zlib")
        << site({zlib, gzip}) << QString() << true << false << Zlib;
    QTest::newRow("bzip2 chunks") << site({bzip2}) << QString() << true << false << Bzip2;
    // One type has to fit all the files. The probe must not settle on the first file or on a
    // majority, as the next row shows with two zlib files against one plain one.
    QTest::newRow("zlib and bzip2 chunks: no one reading fits")
        << site({zlib, bzip2}) << QString() << false << false << None;
    QTest::newRow("a plain file among zlib chunks")
        << site({zlib, plain, zlib}) << QString() << false << false << None;
    // The chunks must fill the entry exactly; one byte left over rules the reading out. The
    // metadata "[]" is valid JSON but not an object, so it counts as unreadable.
    QTest::newRow("zlib chunks and a stray byte after the last")
        << ArchiveWriter()
               .addMetadata("package.json", "[]")
               .addStored("", "a", encodeContent(data, zlib) + "x")
               .bytes()
        << QString() << false << false << None;
    // The nested package.json holds good zlib chunks, but metadata files are no evidence at any
    // depth. If it were counted, the row would give Zlib.
    QTest::newRow("empty files and metadata alone tell nothing")
        << ArchiveWriter()
               .addMetadata("package.json", "[]")
               .addStored("", "a", QByteArray())
               .addStored("plugin", "package.json", encodeContent(data, zlib))
               .bytes()
        << QString() << false << false << None;
    // A chunk size of 4 instead of 1024 cuts the 2800 bytes into 700 chunks instead of 3. The type
    // must still be inferred when the probe stops before the last one.
    QTest::newRow("more chunks than are looked at")
        << site({Options{Compression::Zlib, QString(), 4}}) << QString() << true << false << Zlib;
    QTest::newRow("encrypted chunks without a password")
        << site({encryptedZlib}) << QString() << false << false << None;
    QTest::newRow("encrypted chunks with their password")
        << site({encryptedZlib, encryptedZlib}) << pw << true << true << Zlib;
    // Fixed IVs: a wrong key's random bytes pass for a signature or a padding now and then.
    const QByteArray iv(16, 'i');
    // The order of the layers matters: the data is compressed, then encrypted, and the result is
    // framed as a chunk. The segment below has no chunk frame, since it is encrypted without
    // compression.
    const QByteArray fixedChunk = chunk(encryptBuffer(zlibStream(data), pw, iv));
    const QByteArray fixedSegment = encryptBuffer(data, pw, iv);
    // Built by hand because site() offers no way to set the IV. With a fixed one the wrong key
    // yields the same bytes in every run, and so the same result.
    QTest::newRow("encrypted chunks with a wrong password")
        << ArchiveWriter().addMetadata("package.json", "[]").addStored("", "a", fixedChunk).bytes()
        << QStringLiteral("other") << false << false << None;
    QTest::newRow("encrypted segments with their password")
        << site({encrypted, encrypted}) << pw << true << true << None;
    QTest::newRow("encrypted segments with a wrong password")
        << ArchiveWriter()
               .addMetadata("package.json", "[]")
               .addStored("", "a", fixedSegment)
               .bytes()
        << QStringLiteral("other") << false << false << None;
    // A password alone does not make an archive encrypted: the chunks are readable as plain zlib,
    // so encrypted stays false.
    QTest::newRow("zlib chunks with a password given")
        << site({zlib}) << pw << true << false << Zlib;
    // An empty object is readable and means that nothing is set. Its answer stands although the
    // content is zlib, and inferred stays false.
    QTest::newRow("readable options are not second-guessed")
        << ArchiveWriter()
               .addMetadata("package.json", "{}")
               .addStored("", "a", encodeContent(data, zlib))
               .bytes()
        << QString() << false << false << None;
    // Only a top-level metadata file that cannot be read starts the look at the content. This one
    // lies in a folder, so the zlib file beside it is not examined.
    QTest::newRow("unreadable options in a folder are no options")
        << ArchiveWriter()
               .addMetadata("package.json", "not json", "plugin")
               .addStored("", "a", encodeContent(data, zlib))
               .bytes()
        << QString() << false << false << None;
}

void TestProbeOptions::unreadableMetadataLeavesTheContentToTell()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, password);
    QFETCH(bool, inferred);
    QFETCH(bool, encrypted);
    QFETCH(CompressionType, type);

    const QString path = dir.filePath(QStringLiteral("infer-%1.wpress").arg(++fileCount));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(archive), qint64(archive.size()));
    out.close();

    // The password is handed over before the probe, which needs it to test whether the encrypted
    // content can be read.
    BackupFile file(path, password);
    QVERIFY(file.open());
    file.probeOptions();
    QCOMPARE(file.options().inferred, inferred);
    QCOMPARE(file.encrypted(), encrypted);
    QCOMPARE(file.compressionType(), type);
    QCOMPARE(file.pos(), qint64(0));
}

void TestProbeOptions::metadataFileNamesInOrder()
{
    QCOMPARE(metadataFileNames,
             QStringList({QStringLiteral("package.json"), QStringLiteral("multisite.json")}));
}

// The rows pin the rule that the part after the last slash must equal one of the two names
// exactly. So "a/b/package.json" passes, while "my-package.json" fails because no slash stands
// before the name.
void TestProbeOptions::metadataFileTest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("metadata");

    QTest::newRow("package.json") << "package.json" << true;
    QTest::newRow("multisite.json") << "multisite.json" << true;
    QTest::newRow("a path ending in /package.json") << "a/b/package.json" << true;
    QTest::newRow("a path ending in /multisite.json") << "/multisite.json" << true;
    QTest::newRow("other letter case") << "Package.json" << false;
    QTest::newRow("capitals") << "PACKAGE.JSON" << false;
    QTest::newRow("more text after the name") << "package.json.bak" << false;
    QTest::newRow("more text before the name") << "my-package.json" << false;
    QTest::newRow("a name ending in a slash") << "package.json/" << false;
    QTest::newRow("a leading blank is not trimmed") << " package.json" << false;
    QTest::newRow("a trailing blank is not trimmed") << "package.json " << false;
    QTest::newRow("a backslash is not a separator") << "a\\package.json" << false;
    QTest::newRow("an empty name") << "" << false;
    QTest::newRow("an ordinary file") << "index.php" << false;
}

void TestProbeOptions::metadataFileTest()
{
    QFETCH(QString, name);
    QFETCH(bool, metadata);
    QCOMPARE(isMetadataFile(name), metadata);
}

// This rule is stricter than isMetadataFile(): the prefix must be empty or exactly ".", and the
// name may hold no slash. Neither "./" as a prefix nor "/package.json" as a name is normalized
// first.
void TestProbeOptions::topLevelMetadata_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("topLevel");

    QTest::newRow("package.json, no prefix") << "package.json"
                                             << "" << true;
    QTest::newRow("multisite.json in .") << "multisite.json"
                                         << "." << true;
    QTest::newRow("in a folder") << "package.json"
                                 << "wp-content/plugins/foo" << false;
    QTest::newRow("in a folder named .") << "package.json"
                                         << "./" << false;
    QTest::newRow("a folder in the name") << "foo/package.json"
                                          << "" << false;
    QTest::newRow("a slash in front of the name") << "/package.json"
                                                  << "." << false;
    QTest::newRow("another name") << "Package.json"
                                  << "" << false;
    QTest::newRow("a name with a blank") << "package.json "
                                         << "" << false;
}

void TestProbeOptions::topLevelMetadata()
{
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    QFETCH(bool, topLevel);
    QCOMPARE(isTopLevelMetadata(name, prefix), topLevel);
    // The overload that takes a header must agree with the one that takes two strings. Only the
    // name and the prefix are filled in, as the answer depends on these alone.
    EntryHeader header;
    header.name = name;
    header.prefix = prefix;
    QCOMPARE(isTopLevelMetadata(header), topLevel);
}

// Only JSON true and the strings "true", in any letter case, and "1" count as true. Everything
// else is false and not an error, including numbers, containers and strings with a blank around
// them.
void TestProbeOptions::booleanLikeValues_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("expected");

    QTest::newRow("true") << QJsonValue(true) << true;
    QTest::newRow("false") << QJsonValue(false) << false;
    QTest::newRow("the string true") << QJsonValue(QStringLiteral("true")) << true;
    QTest::newRow("the string TRUE") << QJsonValue(QStringLiteral("TRUE")) << true;
    QTest::newRow("the string tRuE") << QJsonValue(QStringLiteral("tRuE")) << true;
    QTest::newRow("the string 1") << QJsonValue(QStringLiteral("1")) << true;
    QTest::newRow("the string false") << QJsonValue(QStringLiteral("false")) << false;
    QTest::newRow("the string 0") << QJsonValue(QStringLiteral("0")) << false;
    QTest::newRow("the string yes") << QJsonValue(QStringLiteral("yes")) << false;
    QTest::newRow("the string true after a blank") << QJsonValue(QStringLiteral(" true")) << false;
    QTest::newRow("the string 1 before a blank") << QJsonValue(QStringLiteral("1 ")) << false;
    QTest::newRow("the string 01") << QJsonValue(QStringLiteral("01")) << false;
    QTest::newRow("an empty string") << QJsonValue(QString()) << false;
    QTest::newRow("the number 1") << QJsonValue(1) << false;
    QTest::newRow("the number 0") << QJsonValue(0) << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("an array holding true") << QJsonValue(QJsonArray({true})) << false;
    QTest::newRow("an object") << QJsonValue(QJsonObject({{QStringLiteral("a"), true}})) << false;
    // QJsonObject gives an undefined value for a key it does not have, so an absent Encrypted or
    // Enabled reads as false without a separate check.
    QTest::newRow("undefined, as for a missing key") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestProbeOptions::booleanLikeValues()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, expected);
    QCOMPARE(jsonToBool(value), expected);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProbeOptions)
#include "tst_probeoptions.moc"
