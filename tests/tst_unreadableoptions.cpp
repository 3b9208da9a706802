// Options that cannot be taken on trust: a top-level metadata file that does not read as options,
// and options read from a metadata-named file in a folder. Every run is the program itself, its
// output, status and tree compared exactly.

#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;
using fixtures::noise;
using fixtures::text;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;

// Builds small backup archives in memory, writes them to a temporary folder, runs the program on
// them as a separate process and compares its error output, exit status and extracted tree with
// exact expectations. backup() makes an archive along with the two trees it can yield, and the
// _data() functions pair metadata with encodings. verifyRuns() holds the extraction and test runs
// that three of the tests share. The output folders are created by fixed names, so init() must
// renew the folder in work before another archive is extracted. The messages are compared
// literally: a change of wording in the program must be repeated here.
Q_DECLARE_METATYPE(FileTree)
Q_DECLARE_METATYPE(Options)

namespace {
const QString Password = QStringLiteral("secret");

// One file of the imaginary site before any encoding; prefix is its folder inside the archive and
// is empty at the top level.
struct SiteFile
{
    QByteArray prefix;
    QByteArray name;
    QByteArray data;
};

// A few files: one text, one of three chunks (or segments), one empty.
QVector<SiteFile> siteFiles()
{
    // At the 512 KiB that kinds() sets, the 1200 KiB file is cut into 512 + 512 + 176 KiB, so the
    // handling of several pieces and of a short last one is exercised. The counts in the expected
    // messages rest on this list: three files here, four entries with package.json.
    return {{"", "index.php", text(300)},
            {"wp-content/uploads", "photo.bin", noise(1200 * 1024, 7)},
            {"wp-content", "empty.txt", QByteArray()}};
}

QString listed(const SiteFile &file)
{
    // The slash is added only behind a folder, so that the result matches a path relative to the
    // extraction root: "index.php" stays as it is, while "wp-content" and "empty.txt" give
    // "wp-content/empty.txt".
    return QString::fromUtf8(file.prefix.isEmpty() ? file.name : file.prefix + '/' + file.name);
}

// The archive holds metadata, then the site's files encoded by options; the tree is what comes
// out when they are decoded (or else as they are stored).
struct Backup
{
    // The bytes to be written to disk as site.wpress.
    QByteArray archive;
    FileTree decoded;
    FileTree stored;
};

// The json is stored as given and is not checked against options. A test can therefore pair
// damaged or unfitting metadata with files that are encoded correctly, and still know both
// possible outcomes.
Backup backup(const Options &options, const QByteArray &metadataPrefix, const QByteArray &json)
{
    Backup made;
    ArchiveWriter writer(options);
    writer.addMetadata("package.json", json, metadataPrefix);
    const QString metadataPath = QString::fromUtf8(
        metadataPrefix.isEmpty() ? QByteArray("package.json") : metadataPrefix + "/package.json");
    // Metadata is expected unchanged in both trees, even when the site's files are compressed or
    // encrypted.
    made.decoded.insert(metadataPath, json);
    made.stored.insert(metadataPath, json);
    for (const SiteFile &file : siteFiles()) {
        // Encoded once: encryption draws a new IV every time.
        const QByteArray content = encodeContent(file.data, options);
        writer.addStored(file.prefix, file.name, content);
        // The two trees have the same paths and differ only in content: what went into the
        // encoder, and what came out of it. For an empty or unencoded file the two may be equal.
        made.decoded.insert(listed(file), file.data);
        made.stored.insert(listed(file), content);
    }
    made.archive = writer.bytes();
    return made;
}

// How the site's files are encoded, and the password the run is given.
struct Kind
{
    // Becomes part of the data row's name, and is printed when the byte-order mark test fails.
    const char *name;
    // What the files are really encoded with, whatever the metadata says.
    Options options;
    // Passed with -p, or not at all when empty. It can differ from the password in options, which
    // is how the missing and the wrong password are played.
    QString given;
    // What the content shows, as the warning says it; empty: nothing is inferred.
    QByteArray shows;
};

// The order matters to the callers: unreadableOptions_data() picks the kinds at 0, 3 and 6 for its
// large input, and the sizes listing takes the first kind as one that is inferred and the last as
// the plain one. A kind added in between shifts those choices.
QVector<Kind> kinds()
{
    // The 512 KiB is given explicitly for each encoded kind, so that the large file is split into
    // several pieces.
    Options zlib{Compression::Zlib, QString(), 512 * 1024};
    Options gzip{Compression::Gzip, QString(), 512 * 1024};
    Options bzip2{Compression::Bzip2, QString(), 512 * 1024};
    Options encryptedZlib{Compression::Zlib, Password, 512 * 1024};
    Options encryptedBzip2{Compression::Bzip2, Password, 512 * 1024};
    Options encrypted{Compression::None, Password, 512 * 1024};
    // Where encryption is involved, content can be inferred only with the right password. The same
    // encrypted files appear with and without it, and the last three rows, with an empty text,
    // expect the files as stored.
    return {
        {"zlib", zlib, QString(), "zlib or gzip compression"},
        {"gzip", gzip, QString(), "zlib or gzip compression"},
        {"bzip2", bzip2, QString(), "bzip2 compression"},
        {"encrypted zlib, its password given", encryptedZlib, Password,
         "encryption with zlib or gzip compression"},
        {"encrypted bzip2, its password given", encryptedBzip2, Password,
         "encryption with bzip2 compression"},
        {"encrypted segments, their password given", encrypted, Password,
         "encryption without compression"},
        {"encrypted zlib, no password", encryptedZlib, QString(), ""},
        {"encrypted segments, a wrong password", encrypted, QStringLiteral("wrong"), ""},
        {"plain files", Options(), QString(), ""},
    };
}

// The summary of a -t run on unreadable options. The four entries are package.json and the three
// site files; package.json is never decoded, which leaves one stored entry even when decoding
// works.
QByteArray testSummary(bool decoded)
{
    return decoded ? "Test finished with warnings: 4 entries (3 decoded, 1 stored without "
                     "checksum).\n"
                   : "Test finished with warnings: 4 entries (0 decoded, 4 stored without "
                     "checksum).\n";
}
} // namespace

class TestUnreadableOptions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void unreadableOptions_data();
    void unreadableOptions();
    void aSizesListingWarnsAndEndsAsATestDoes_data();
    void aSizesListingWarnsAndEndsAsATestDoes();
    void aByteOrderMarkIsRead();
    void nestedOptions_data();
    void nestedOptions();
    void aRescueCountsRawFilesApart_data();
    void aRescueCountsRawFilesApart();

private:
    // Extracts at one and at four jobs and tests at four; each must give exactly these.
    void verifyRuns(const Backup &made, const QString &password, const QByteArray &expectedErr,
                    int expectedStatus, const FileTree &expectedTree,
                    const QByteArray &expectedTestErr, int expectedTestStatus);
    // Runs with the temporary folder as working directory, so the relative names in the arguments,
    // such as site.wpress and out1, resolve inside it.
    ProcessResult run(const QStringList &arguments) const
    {
        ProcessOptions options;
        options.workingDirectory = work->path();
        return testsupport::runKestrune(arguments, options);
    }
    QString path(const QString &name) const { return work->filePath(name); }

    // Held by pointer so that init() can replace it; replacing it deletes the previous folder with
    // its archive and output.
    std::unique_ptr<QTemporaryDir> work;
};

// QtTest calls this before each test function and each data row. aByteOrderMarkIsRead() also calls
// it by hand, since it goes through several archives in one function.
void TestUnreadableOptions::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
}

// The failing checks in here return from this function only, not from the test that called it. A
// caller that goes on afterwards has to ask QTest::currentTestFailed().
void TestUnreadableOptions::verifyRuns(const Backup &made, const QString &password,
                                       const QByteArray &expectedErr, int expectedStatus,
                                       const FileTree &expectedTree,
                                       const QByteArray &expectedTestErr, int expectedTestStatus)
{
    QFile file(path("site.wpress"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write would otherwise show up later as a damaged archive and mislead whoever reads
    // the failure.
    QCOMPARE(file.write(made.archive), qint64(made.archive.size()));
    file.close();
    // Without a password the option is left out altogether, instead of being passed with an empty
    // value.
    const QStringList withPassword =
        password.isEmpty() ? QStringList() : QStringList{QStringLiteral("-p"), password};

    // Both job counts are held to the same text, status and tree, so the number of jobs may not
    // change the order or the number of warnings.
    for (const QString jobs : {"1", "4"}) {
        const QString out = "out" + jobs;
        // mkdir() fails if the folder exists, so a second call in the same temporary folder stops
        // here; the work folder must be fresh for each call.
        QVERIFY(QDir(work->path()).mkdir(out));
        const ProcessResult result =
            run(QStringList{"-q", "-j", jobs, "-s", "site.wpress", "-d", out} + withPassword);
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(result.err, expectedErr);
        QCOMPARE(result.status, expectedStatus);
        // The files are expected in a folder named after the archive, "site" for site.wpress. The
        // whole tree is compared, so a surplus file fails as well as a missing one.
        QCOMPARE(filesBelow(path(out + "/site")), expectedTree);
    }
    // The test run has its own expected text and status, because it ends with a summary line that
    // the quiet extraction does not print.
    const ProcessResult tested =
        run(QStringList{"-q", "-j", "4", "-t", "site.wpress"} + withPassword);
    QVERIFY2(tested.finished, qPrintable(tested.error));
    QCOMPARE(tested.out, QByteArray());
    QCOMPARE(tested.err, expectedTestErr);
    QCOMPARE(tested.status, expectedTestStatus);
}

void TestUnreadableOptions::unreadableOptions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("cause");
    QTest::addColumn<int>("kind");

    // Lacks only the last brace: 63 bytes, which is where the expected message places the error.
    const QByteArray cut =
        "{\"Encrypted\":false,\"Compression\":{\"Enabled\":true,\"Type\":\"zlib\"}";
    const QByteArray whole = cut + "}";
    // The quoted name starts at offset 19 and is 13 bytes long, so its colon is at offset 32. That
    // is the 33rd byte, as the expected message counts it.
    const int colon = whole.indexOf("\"Compression\"") + 13;
    QByteArray flippedColon = whole;
    flippedColon[colon] = char(flippedColon[colon] ^ 0x10); // ':' becomes '*'
    QByteArray flippedType = whole;
    // Turns "zlib" into "zlic". The JSON stays valid, so the refusal must come from the unknown
    // type and not from the parser.
    flippedType[whole.indexOf("zlib") + 3] = 'c';
    // The text has 19 UTF-16 units, hence 38 bytes behind the two of the byte-order mark. The
    // lengths are given because half of the text's bytes are zero and would end a C string early.
    const QByteArray utf16 =
        QByteArray("\xff\xfe", 2) +
        QByteArray(reinterpret_cast<const char *>(u"{\"Encrypted\":false}"), 2 * 19);
    // Padded with spaces to 16 MiB and one byte. Trailing spaces are allowed in JSON, so nothing
    // but the size can be the reason for the refusal.
    const QByteArray large = whole + QByteArray(16 * 1024 * 1024 - whole.size() + 1, ' ');

    // Each cause is the exact text that the program puts in brackets in its warning.
    const struct
    {
        const char *name;
        QByteArray json;
        QByteArray cause;
    } causes[] = {
        {"cut short", cut, "invalid JSON at byte 63: unterminated object"},
        {"one flipped byte in the syntax", flippedColon,
         "invalid JSON at byte 33: missing name separator"},
        {"one flipped byte in the type", flippedType, "its compression type \"zlic\" is not known"},
        {"UTF-16 text", utf16, "it is UTF-16 text, not UTF-8"},
        {"a top-level array", "[" + whole + "]", "its top level is an array, not an object"},
        {"nested too deeply", QByteArray(2000, '[') + QByteArray(2000, ']'),
         "invalid JSON at byte 1025: too deeply nested document"},
        {"one byte past 16 MiB", large, "it is larger than 16 MiB"},
        {"empty", QByteArray(""), "it is empty"},
    };
    const QVector<Kind> all = kinds();
    // Seven causes run with all nine kinds, and the large one with three: 66 rows.
    for (const auto &cause : causes)
        for (int kind = 0; kind < all.size(); ++kind) {
            // One large archive per way of inferring is enough.
            if (cause.json.size() > 1000000 && kind % 3 != 0)
                continue;
            // Only the index of the kind travels in the row; the test looks it up again in
            // kinds(), which must therefore return the same order each time.
            QTest::addRow("%s, %s", cause.name, all[kind].name)
                << cause.json << cause.cause << kind;
        }
}

void TestUnreadableOptions::unreadableOptions()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, cause);
    QFETCH(int, kind);
    const Kind how = kinds()[kind];
    const Backup made = backup(how.options, QByteArray(), json);
    // An empty text stands for "nothing inferred" and decides the warning, the expected tree and
    // the summary together.
    const bool decoded = !how.shows.isEmpty();
    const QByteArray warning =
        "\nWarning: the backup's options (package.json) cannot be read (" + cause + "); " +
        (decoded ? "the files' content shows " + how.shows + ", and they are decoded as such.\n"
                 : QByteArray("the files are taken as they are stored, and may still be "
                              "compressed or encrypted.\n"));
    // The status is 2 even when the files are decoded well, since the options were inferred and
    // not read.
    verifyRuns(made, how.given, warning, 2, decoded ? made.decoded : made.stored,
               warning + testSummary(decoded), 2);
}

void TestUnreadableOptions::aSizesListingWarnsAndEndsAsATestDoes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("warning");
    const QByteArray head = "Warning: the backup's options (package.json) cannot be read (it is "
                            "empty); ";
    // Kind 0 is zlib without a password, so the content alone is enough to infer from.
    QTest::newRow("options inferred from the content")
        << 0
        << head + "the files' content shows zlib or gzip compression, and they are decoded "
                  "as such.\n";
    // The last kind is the plain one. Here the warning starts without the line break that the
    // extraction's has.
    QTest::newRow("files taken as stored")
        << int(kinds().size() - 1)
        << head + "the files are taken as they are stored, and may still be compressed or "
                  "encrypted.\n";
}

// The sizes rest on options in doubt, as a test's decoding does: the warning is said as -t says
// it, and the status is the same.
void TestUnreadableOptions::aSizesListingWarnsAndEndsAsATestDoes()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, warning);
    const Backup made = backup(kinds()[kind].options, QByteArray(), "");
    QFile file(path("site.wpress"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(made.archive), qint64(made.archive.size()));
    file.close();

    // The warning goes to the error output in both forms, so the JSON listing must not be mixed
    // with it. The listing itself is only required not to be empty.
    for (const QStringList &json : {QStringList(), QStringList{"--json"}}) {
        const ProcessResult listed = run(QStringList{"-l", "--sizes", "site.wpress"} + json);
        QVERIFY2(listed.finished, qPrintable(listed.error));
        QCOMPARE(listed.err, warning);
        QCOMPARE(listed.status, 2);
        QVERIFY(!listed.out.isEmpty());
    }
}

void TestUnreadableOptions::aByteOrderMarkIsRead()
{
    // A UTF-8 byte-order mark in front of valid JSON: the options are read as they are.
    for (const Kind &how : kinds()) {
        // Skips the two encrypted kinds whose password is missing or wrong, because readable
        // options alone could not decode those.
        if (!how.options.password.isEmpty() && how.given != Password)
            continue;
        // The three bytes are the UTF-8 encoding of the mark. The rest describes the files truly,
        // so the run is expected to end without a warning and with status 0.
        const Backup made =
            backup(how.options, QByteArray(), "\xef\xbb\xbf" + packageJson(how.options));
        // Either compression or encryption makes the three site files count as decoded; plain
        // files all count as stored.
        const bool coded =
            how.options.compression != Compression::None || !how.options.password.isEmpty();
        verifyRuns(made, how.given, QByteArray(), 0, made.decoded,
                   coded ? "Test passed: 4 entries (3 decoded, 1 stored without checksum).\n"
                         : "Test passed: 4 entries (0 decoded, 4 stored without checksum).\n",
                   0);
        // Names the kind, as this loop has no data rows to tell them apart.
        if (QTest::currentTestFailed())
            qWarning("with %s", how.name);
        // Makes a new folder for the next kind; otherwise verifyRuns() would find out1 already
        // there.
        init();
    }
}

void TestUnreadableOptions::nestedOptions_data()
{
    QTest::addColumn<Options>("options"); // how the files are encoded
    QTest::addColumn<QByteArray>("json"); // the options in the folder's package.json
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("decoded");

    const Options zlib{Compression::Zlib, QString(), 512 * 1024};
    const Options encrypted{Compression::Bzip2, Password, 512 * 1024};
    QTest::newRow("options that fit the files") << zlib << packageJson(zlib) << QString() << true;
    QTest::newRow("encrypted options that fit the files")
        << encrypted << packageJson(encrypted) << Password << true;
    // The folder's options claim zlib while the files are plain, as when the package.json belongs
    // to a plugin and does not describe the backup.
    QTest::newRow("a plugin's options over plain files")
        << Options() << packageJson(zlib) << QString() << false;
}

void TestUnreadableOptions::nestedOptions()
{
    QFETCH(Options, options);
    QFETCH(QByteArray, json);
    QFETCH(QString, password);
    QFETCH(bool, decoded);
    // The metadata sits in a plugin's folder, so the archive has no package.json at its top level
    // and the program falls back on this one with a warning.
    const Backup made = backup(options, "wp-content/plugins/foo", json);
    const QByteArray warning =
        "\nWarning: no options at the top level; using wp-content/plugins/foo/package.json\n";
    // The empty file fits any framing; the other two are plainly not chunks.
    const QByteArray unframed =
        decoded ? QByteArray()
                : QByteArray("\nWarning: 2 files are not framed as those options say, and taken "
                             "as stored.\n");
    // In the unfitting case the empty file still counts as decoded; the text, the large file and
    // package.json make up the three stored.
    const QByteArray summary =
        decoded ? "Test passed: 4 entries (3 decoded, 1 stored without checksum).\n"
                : "Test finished with warnings: 4 entries (1 decoded, 3 stored without "
                  "checksum).\n";
    // Falling back on nested options is not by itself a reason for status 2: files that fit them
    // end with 0.
    verifyRuns(made, password, warning + unframed, decoded ? 0 : 2,
               decoded ? made.decoded : made.stored, warning + unframed + summary, decoded ? 0 : 2);
}

void TestUnreadableOptions::aRescueCountsRawFilesApart_data()
{
    QTest::addColumn<Options>("options");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expectedErr");

    const Options zlib{Compression::Zlib, QString(), 512 * 1024};
    const Options bzip2{Compression::Bzip2, QString(), 512 * 1024};
    // A lone brace is the shortest unterminated object, hence the error at byte 1. The two counts
    // add up to the four entries: a file written as stored is not also counted as extracted whole.
    QTest::newRow("unreadable options, the files taken as stored")
        << Options() << QByteArray() << QByteArray("{")
        << QByteArray("\nWarning: the backup's options (package.json) cannot be read (invalid "
                      "JSON at byte 1: unterminated object); the files are taken as they are "
                      "stored, and may still be compressed or encrypted.\n"
                      "Rescue: 2 files extracted whole, 0 in part, 0 lost.\n"
                      "As stored: 2 files written as they are stored, and may still be "
                      "compressed or encrypted.\n");
    // With the encoding inferred, all four entries count as whole and the line about stored files
    // is absent.
    QTest::newRow("unreadable options, the files decoded as inferred")
        << bzip2 << QByteArray() << QByteArray("{")
        << QByteArray("\nWarning: the backup's options (package.json) cannot be read (invalid "
                      "JSON at byte 1: unterminated object); the files' content shows bzip2 "
                      "compression, and they are decoded as such.\n"
                      "Rescue: 4 files extracted whole, 0 in part, 0 lost.\n");
    QTest::newRow("a plugin's options over plain files")
        << Options() << QByteArray("wp-content/plugins/foo") << packageJson(zlib)
        << QByteArray("\nWarning: no options at the top level; using "
                      "wp-content/plugins/foo/package.json\n"
                      "\nWarning: 2 files are not framed as those options say, and taken as "
                      "stored.\n"
                      "Rescue: 2 files extracted whole, 0 in part, 0 lost.\n"
                      "As stored: 2 files written as they are stored, and may still be "
                      "compressed or encrypted.\n");
}

void TestUnreadableOptions::aRescueCountsRawFilesApart()
{
    QFETCH(Options, options);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expectedErr);
    const Backup made = backup(options, prefix, json);
    QFile file(path("site.wpress"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(made.archive);
    file.close();
    for (const QString jobs : {"1", "4"}) {
        const QString out = "out" + jobs;
        QVERIFY(QDir(work->path()).mkdir(out));
        // A rescue ends with 2 in each of these rows, even where nothing is lost, because the
        // options were unreadable or did not fit.
        const ProcessResult result =
            run({"-q", "--rescue", "-j", jobs, "-s", "site.wpress", "-d", out});
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.err, expectedErr);
        QCOMPARE(result.status, 2);
        // The rows use either plain files or bzip2, so the compression alone tells which tree to
        // expect.
        QCOMPARE(filesBelow(path(out + "/site")),
                 options.compression == Compression::None ? made.stored : made.decoded);
    }
}

QTEST_GUILESS_MAIN(TestUnreadableOptions)
#include "tst_unreadableoptions.moc"
