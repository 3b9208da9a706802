// Listing, testing, the ways of giving a password and the number of decoding threads, as a user
// meets them on the command line: the real executable runs in a temporary folder, and its standard
// output, standard error, exit status and the tree it leaves on disk are compared exactly.
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"
#include "tests/support/progressoutput.h"
#include "tests/support/site.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::Site;
using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;
using Run = testsupport::ProcessResult;

// Lets a FileTree travel inside a QVariant, which is how Qt Test keeps the cells of a data table.
// Without it addColumn<FileTree> and QFETCH(FileTree, ...) further down do not compile. The macro
// specializes a Qt template, so it has to stand outside any namespace and ahead of the first use
// of the type as a column.
Q_DECLARE_METATYPE(FileTree)

namespace {

const QByteArray progressMarker = "…progress…"; // in an expected output: redraws of the bar
const QByteArray cutShortMarker = "…progress cut short…"; // those of a walk that broke off
const QByteArray wrongPassword = "Error: wrong password for this backup\n";
// The three escaped bytes are the UTF-8 form of an en dash. Outputs are compared as bytes, so a
// plain hyphen here would fail each test that expects this message.
const QByteArray noPassword =
    "Error: backup is encrypted \xe2\x80\x93 provide a password with -p\n";
// Said below a backup without its marker and below a walk that broke off, whatever the mode.
const QByteArray rescueAdvice = "The backup is damaged or incomplete; kestrune --rescue can "
                                "recover the files that are intact.\n";
// Built from rescueAdvice while the program starts up. Constants of one source file are
// initialized in the order of their definition, so this one has to stay below rescueAdvice; above
// it, it would append a string not yet constructed.
const QByteArray noEndMarker =
    "Error: backup file is corrupted (missing end-of-file marker)\n" + rescueAdvice;
const QByteArray fixedIv = "0123456789abcdef"; // damaged ciphertexts fail the same way every run

// What is not set here keeps the default of Options; callers that need another chunk size set it
// on the result. An empty password stands for an archive that is not encrypted, and the tables
// below test password.isEmpty() to decide whether a command line needs -p.
Options optionsOf(Compression compression, const QString &password = QString())
{
    Options options;
    options.compression = compression;
    options.password = password;
    return options;
}

// Adds up to three entries: the metadata and two files. The counts in the expected summaries rest
// on that, for example "3 entries (2 decoded, 1 stored without checksum)", where the metadata is
// the entry that is stored as it is even in a compressed or encrypted archive. Adding a file here
// changes those numbers in several tests.
Site smallSite(const Options &options)
{
    Site site(options);
    // The length of logo.png is passed explicitly because its content holds a zero byte. Built
    // from the bare literal, the QByteArray would stop in front of it and keep 8 of the 10 bytes,
    // and the test would no longer show that binary content survives.
    site.metadata()
        .file(".", "index.php", "<?php // the front page\n")
        .file("wp-content/uploads/2024", "logo.png", QByteArray("\x89PNG\r\n\x1a\n\0\xff", 10));
    return site;
}

// Takes its files from a generator that is driven by a count and a seed, and enters them in the
// order the generator gives them. The callers pass constant seeds, and different ones for
// different rows.
Site siteTree(const Options &options, int fileCount, quint32 seed)
{
    Site site(options);
    site.metadata();
    for (const testwriter::TreeFile &file : testwriter::siteTree(fileCount, seed))
        site.file(file.prefix, file.name, file.data);
    return site;
}

// Works on its own copy, so the caller's bytes stay intact. The input must hold at least one byte,
// since the index is size() - 1. The exclusive or flips the lowest bit, 0x2a becoming 0x2b, so the
// result differs from the input whatever the byte was, and the length stays the same.
QByteArray flipLastByte(QByteArray bytes)
{
    bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x01);
    return bytes;
}

// The stored content of data under the options, its only chunk or segment encrypted with a fixed
// IV and its very last byte flipped, so that the padding does not check out.
QByteArray damagedEncrypted(const QByteArray &data, const Options &options)
{
    // Content that is encrypted but not compressed is stored without a chunk frame, so the
    // encrypted buffer itself is the whole entry and its last byte is the one to flip.
    if (options.compression == Compression::None)
        return flipLastByte(testwriter::encryptBuffer(data, options.password, fixedIv));
    // Whatever is not bzip2 gets a zlib stream, Gzip included. The order matters below: compress,
    // then encrypt, then frame, and flip last. Flipping before the encryption would give a
    // ciphertext that decrypts without complaint and fails in the decompressor, with a different
    // message.
    const QByteArray compressed = options.compression == Compression::Bzip2
                                      ? testwriter::bzip2Stream(data)
                                      : testwriter::zlibStream(data);
    return flipLastByte(
        testwriter::chunk(testwriter::encryptBuffer(compressed, options.password, fixedIv)));
}

// The message begins with a newline, as the runs of -t and of an extraction print it. The listing
// with --sizes reports an entry that does not decode without that newline, so its test spells the
// text out instead of calling this. skipped("broken.php", "Invalid chunk size") ends in
// "'broken.php': Invalid chunk size. Skipping." and a line ending.
QByteArray skipped(const QByteArray &name, const QByteArray &reason)
{
    return "\nError: Error processing file '" + name + "': " + reason + ". Skipping.\n";
}

// The closing line of an extraction that skipped some of its entries.
QByteArray notAll(int skippedCount, int entries)
{
    // The second number counts the metadata too: a site of metadata and three files with one of
    // them damaged gives notAll(1, 4) and "Error: 1 of 4 files could not be extracted."
    return "Error: " + QByteArray::number(skippedCount) + " of " + QByteArray::number(entries) +
           " files could not be extracted.\n";
}

// Compares the two lists of paths first, so that a missing or surplus file shows up by name, and
// then the contents one by one, naming the path that differs. QCOMPARE and QVERIFY2 return from
// the function they stand in: a failure here marks the test as failed, but the calling test goes
// on with its next statement.
void compareTrees(const FileTree &actual, const FileTree &expected)
{
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(), qPrintable(it.key()));
}

// Compares output with expected, where a progress marker in expected stands for the bar.
void compareOutput(const QByteArray &output, const QByteArray &expected)
{
    // Cuts the expected text at the marker: what stands before it must open the output, what
    // follows must close it, and verifyProgressOutput judges the part between. From "File :
    // site.wpress\n", marker, "\n" it gets "File : site.wpress\n" and "\n". The second marker
    // takes the same path with false as the last argument, for a bar whose walk broke off. Neither
    // marker's text contains the other, so the order of the two searches does not matter. Expected
    // text without a marker, the empty one included, has to match byte for byte.
    if (const int at = expected.indexOf(progressMarker); at >= 0)
        verifyProgressOutput(output, expected.left(at), expected.mid(at + progressMarker.size()));
    else if (const int shortAt = expected.indexOf(cutShortMarker); shortAt >= 0)
        verifyProgressOutput(output, expected.left(shortAt),
                             expected.mid(shortAt + cutShortMarker.size()), false);
    else
        QCOMPARE(output, expected);
}

// A site whose real sizes differ from its stored ones under every codec: an empty file, text that
// shrinks, and a large file of many chunks (decoded on several threads) half noise, half repeats.
Site sizedSite(Options options)
{
    // The options arrive by value, so setting the chunk size leaves the caller's copy alone.
    // large.bin has 1200000 bytes, twelve times this size. With the three entries of smallSite and
    // the three added here, the listing has six rows.
    options.chunkSize = 100000;
    Site site = smallSite(options);
    site.file("wp-content/themes/t", "style.css", QByteArray(5000, 'c'))
        .file("", "empty.txt", QByteArray())
        .file("wp-content/uploads", "large.bin",
              fixtures::noise(600000, 5) + QByteArray(600000, 'z'));
    return site;
}

// What -l --sizes prints for the site: each entry's real size (its content as written, from the
// files it holds), its stored size, its path, then the totals.
QByteArray sizesListing(const Site &site, const QByteArray &optionsLine)
{
    // Two passes over the entries: the first finds the widest number of both columns and the
    // totals, the second prints, since no row can be aligned before the widest is known. With
    // sizes 97 and 100 the width is 3 and the first is printed as " 97". The totals play no part
    // in the widths.
    int width = 1;
    int storedWidth = 1;
    qint64 total = 0;
    qint64 stored = 0;
    // In a row of site.listed, first is the stored size and second the path. The real size comes
    // from site.files, where a path that is not there counts as 0 bytes. The helper therefore
    // suits sites whose entries all have known content; the listing with a damaged entry builds
    // its rows by hand.
    for (const auto &row : site.listed) {
        const qint64 size = site.files.value(QString::fromUtf8(row.second)).size();
        width = qMax(width, int(QByteArray::number(size).size()));
        storedWidth = qMax(storedWidth, int(QByteArray::number(row.first).size()));
        total += size;
        stored += row.first;
    }
    QByteArray text = optionsLine + '\n';
    for (const auto &row : site.listed)
        text += QByteArray::number(site.files.value(QString::fromUtf8(row.second)).size())
                    .rightJustified(width, ' ') +
                "  " + QByteArray::number(row.first).rightJustified(storedWidth, ' ') + "  " +
                row.second + '\n';
    // The word is "entries" whatever the count, while the program says "1 entry" for a single one.
    // A site with exactly one entry would need its closing line written differently.
    return text + QByteArray::number(site.listed.size()) + " entries, " +
           QByteArray::number(total) + " bytes (" + QByteArray::number(stored) + " stored)\n";
}

// The rows of the listings with real sizes: one per codec, encrypted or not.
void addSizedKinds()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expectedOut");      // what -l --sizes prints
    QTest::addColumn<QStringList>("expectedEntries"); // "path size stored", as --json gives them
    QTest::addColumn<bool>("plain");                  // sizes are known without --sizes

    // Zlib and gzip archives have rows of their own but the same options line: the listing names
    // the two codecs together, as "zlib or gzip".
    const struct
    {
        const char *row;
        Options options;
        const char *optionsLine;
    } kinds[] = {
        {"a plain archive", Options(), "Encrypted: no, compression: none"},
        {"a zlib archive", optionsOf(Compression::Zlib),
         "Encrypted: no, compression: zlib or gzip"},
        {"a gzip archive", optionsOf(Compression::Gzip),
         "Encrypted: no, compression: zlib or gzip"},
        {"a bzip2 archive", optionsOf(Compression::Bzip2), "Encrypted: no, compression: bzip2"},
        {"an encrypted archive", optionsOf(Compression::None, "secret"),
         "Encrypted: yes, compression: none"},
        {"an encrypted bzip2 archive", optionsOf(Compression::Bzip2, "secret"),
         "Encrypted: yes, compression: bzip2"},
    };
    for (const auto &kind : kinds) {
        const Site site = sizedSite(kind.options);
        QStringList entries;
        // The chained arg() calls fill %1, %2 and %3 one after another, each on the result of the
        // last, so a path containing something like "%2" would be filled in by mistake. The paths
        // of sizedSite have no percent sign. The format has to match the one in the JSON test,
        // which compares the two lists as strings.
        for (const auto &row : site.listed)
            entries << QStringLiteral("%1 %2 %3")
                           .arg(QString::fromUtf8(row.second))
                           .arg(site.files.value(QString::fromUtf8(row.second)).size())
                           .arg(row.first);
        // Real sizes of encrypted entries come from decoding them, so these rows need -p. Both
        // tests that use the table append their own options to this list.
        const QStringList arguments =
            kind.options.password.isEmpty()
                ? QStringList{"-l", "--sizes", "site.wpress"}
                : QStringList{"-l", "--sizes", "site.wpress", "-p", kind.options.password};
        // The last cell is true for one row, the archive with neither compression nor password:
        // there the stored bytes are the content, so the stored size is also the real one.
        QTest::newRow(kind.row) << site.writer.bytes() << arguments
                                << sizesListing(site, kind.optionsLine) << entries
                                << (kind.options.compression == Compression::None &&
                                    kind.options.password.isEmpty());
    }
}
} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data: that one fills a table,
// and the test runs once per row, fetching its cells by column name. init() comes before each of
// those runs, so the rows share no files. Most tests follow one pattern: write an archive into the
// fresh folder, run the executable there, then compare standard error, standard output, status and
// the folder's contents.
class TestCommandLineModes : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void aListingShowsEveryEntryAndCreatesNothing_data();
    void aListingShowsEveryEntryAndCreatesNothing();
    void aListingOfABrokenArchiveEndsWithTheLoopsMessage_data();
    void aListingOfABrokenArchiveEndsWithTheLoopsMessage();
    void onlyARunThatIsNoRescuePointsToTheRescue_data();
    void onlyARunThatIsNoRescuePointsToTheRescue();
    void aSizesListingShowsRealAndStoredSizes_data();
    void aSizesListingShowsRealAndStoredSizes();
    void theJsonListingGivesTheRealSizeWhereItIsKnown_data();
    void theJsonListingGivesTheRealSizeWhereItIsKnown();
    void aSizesListingSaysWhatItCouldNotDecode_data();
    void aSizesListingSaysWhatItCouldNotDecode();
    void testModeDecodesEveryEntryAndWritesNothing_data();
    void testModeDecodesEveryEntryAndWritesNothing();
    void aTestRefusesWhatAnExtractionRefuses_data();
    void aTestRefusesWhatAnExtractionRefuses();
    void thePasswordIsTheFirstLineOfStandardInputAsItIs_data();
    void thePasswordIsTheFirstLineOfStandardInputAsItIs();
    void aPasswordFromStandardInputExtracts();
    void withoutAnyPasswordAnEncryptedArchiveIsRefused_data();
    void withoutAnyPasswordAnEncryptedArchiveIsRefused();
    void theTerminalIsAskedWithEchoOffAndRestored_data();
    void theTerminalIsAskedWithEchoOffAndRestored();
    void aWrongPasswordIsRefusedBeforeAnythingIsWritten_data();
    void aWrongPasswordIsRefusedBeforeAnythingIsWritten();
    void damagedFirstEntriesWithTheRightPasswordStillExtract_data();
    void damagedFirstEntriesWithTheRightPasswordStillExtract();
    void oneJobAndFourJobsGiveTheSameRun_data();
    void oneJobAndFourJobsGiveTheSameRun();
    void misusedOptionsAreRefused_data();
    void misusedOptionsAreRefused();
    void theHelpDescribesTheNewOptions();

private:
    // input: standard input's whole content; null for the null device.
    Run run(const QStringList &arguments, const QByteArray &input = QByteArray(),
            const QString &folder = QString());
    void write(const QString &name, const QByteArray &bytes);
    QString path(const QString &relative) const { return work->filePath(relative); }

    // Replaced for each row by init(). A QTemporaryDir deletes its folder when it is destroyed, so
    // the files of a row last until the next row begins. The folder below, in contrast, lives as
    // long as the test object.
    std::unique_ptr<QTemporaryDir> work;
    QTemporaryDir runtime; // private (0700), so that Qt has nothing to say about it
};

void TestCommandLineModes::init()
{
    // The new folder is made before the assignment destroys the old one and its files. The tests
    // reuse fixed names such as site.wpress and out, and several call mkdir and require it to
    // succeed, which would fail in a folder left over from the row before.
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
}

Run TestCommandLineModes::run(const QStringList &arguments, const QByteArray &input,
                              const QString &folder)
{
    // Runs the executable with a subfolder of the work folder as its current directory, or the
    // work folder itself when no folder is named. The subfolder has to exist already; the tests
    // create it first. The tests look at finished before anything else, as status and output say
    // little about a run that hit the timeout.
    testsupport::ProcessOptions options;
    options.workingDirectory = folder.isEmpty() ? work->path() : path(folder);
    options.environment.insert("XDG_RUNTIME_DIR", runtime.path());
    options.timeoutMs = 120000;
    // Passed on as it is, because a null array and an empty one mean different things:
    // QByteArray() connects the null device, QByteArray("") gives an input that ends at once. The
    // password tests depend on the difference.
    options.input = input;
    return testsupport::runKestrune(arguments, options);
}

void TestCommandLineModes::write(const QString &name, const QByteArray &bytes)
{
    // The checks in here return from write() alone, so after a failure the calling test still goes
    // on to its run. The explicit flush brings an error such as a full disk to light while it can
    // still be checked; the destructor would write the buffered bytes without a word. Empty bytes
    // leave an existing file of size 0.
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    QVERIFY(file.flush());
}

// ---------------------------------------------------------------------------------------------

void TestCommandLineModes::aListingShowsEveryEntryAndCreatesNothing_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("arguments"); // run in the empty folder "here"
    QTest::addColumn<QByteArray>("expectedOut");

    // The entries cover the cases of the layout: an empty file, a prefix of "." and one of "" that
    // both leave the bare name in the listing, a size that sets the column width, and a name with
    // a line break and an escape character in it.
    ArchiveWriter plain;
    plain.addMetadata("package.json", "{}")
        .addFile("", "empty.txt", QByteArray())
        .addFile(".", "index.php", "<?php echo 1;\n")
        .addFile("wp-content/uploads/2024", "big.bin", QByteArray(123456, 'b'))
        .addFile("wp-content", "new\nline\x1b[2J.txt", "x");
    // The widest size, 123456, makes the column six characters wide, so 2 gets five blanks in
    // front. The total is 2 + 0 + 14 + 123456 + 1 = 123473. The control characters of the last
    // name come out as the visible text \x0a and \x1b; printed raw, the first would split the row
    // and the second would start a terminal command.
    const QByteArray plainListing = "Encrypted: no, compression: none\n"
                                    "     2  package.json\n"
                                    "     0  empty.txt\n"
                                    "    14  index.php\n"
                                    "123456  wp-content/uploads/2024/big.bin\n"
                                    "     1  wp-content/new\\x0aline\\x1b[2J.txt\n"
                                    "5 entries, 123473 bytes\n";
    QTest::newRow("a plain archive: sizes right-aligned, prefix and name joined, controls shown")
        << plain.bytes() << QStringList{"-l", "../site.wpress"} << plainListing;
    QTest::newRow("the long option and the source option")
        << plain.bytes() << QStringList{"--list", "-s", "../site.wpress"} << plainListing;
    QTest::newRow("a destination is ignored and not created")
        << plain.bytes() << QStringList{"-l", "../site.wpress", "-d", "out"} << plainListing;

    struct Kind
    {
        const char *row;
        Options options;
        const char *optionsLine;
    };
    // These rows compare the listing with the stored sizes the site recorded while it was written,
    // and encrypted archives are listed without a password: the sizes stand in the entry headers,
    // and nothing has to be decoded for them.
    Options fineChunks = optionsOf(Compression::Zlib);
    fineChunks.chunkSize = 1000; // the stored size is the sum of the framed chunks
    const Kind kinds[] = {
        {"a zlib archive shows its stored sizes", fineChunks,
         "Encrypted: no, compression: zlib or gzip"},
        {"a bzip2 archive", optionsOf(Compression::Bzip2), "Encrypted: no, compression: bzip2"},
        {"an encrypted zlib archive needs no password", optionsOf(Compression::Zlib, "secret"),
         "Encrypted: yes, compression: zlib or gzip"},
        {"an encrypted uncompressed archive needs no password",
         optionsOf(Compression::None, "secret"), "Encrypted: yes, compression: none"},
    };
    for (const Kind &kind : kinds) {
        Site site = smallSite(kind.options);
        // With the chunk size of 1000 in the first row, these 5000 bytes are five times what a
        // chunk holds, so the stored size also includes the frames of several chunks.
        site.file("wp-content/themes/t", "style.css", QByteArray(5000, 'c'));
        QTest::newRow(kind.row) << site.writer.bytes() << QStringList{"-l", "../site.wpress"}
                                << site.listing(kind.optionsLine);
    }
    // A file of zero bytes has no end-of-file marker either, yet the listing accepts it as a
    // backup without entries and ends with status 0. That is a case of its own, next to the
    // refusals for a missing marker in the following table.
    QTest::newRow("an empty archive")
        << QByteArray("") << QStringList{"-l", "../site.wpress"}
        << QByteArray("Encrypted: no, compression: none\n0 entries, 0 bytes\n");
}

void TestCommandLineModes::aListingShowsEveryEntryAndCreatesNothing()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expectedOut);
    write("site.wpress", archive);
    // The run starts in this empty folder while the archive lies one level up, so whatever a
    // listing created by a relative path, such as the "out" of the third row, would turn up in
    // here. The comparison at the end expects "here/" with nothing below it.
    QVERIFY(QDir(work->path()).mkdir("here"));

    const Run result = run(arguments, QByteArray(), "here");
    QVERIFY(result.finished);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, expectedOut);
    QCOMPARE(result.status, 0);
    QCOMPARE(entriesBelow(work->path()), (QStringList{"here/", "site.wpress"}));
}

void TestCommandLineModes::aListingOfABrokenArchiveEndsWithTheLoopsMessage_data()
{
    QTest::addColumn<QByteArray>("archive"); // null: no archive at all
    QTest::addColumn<QByteArray>("expectedOut");
    QTest::addColumn<QByteArray>("expectedErr");

    // Each broken archive starts with this one sound entry. A listing prints what it read before
    // the damage, so the rows expect the entry and its total on standard output, and on standard
    // error the reason why the walk stopped.
    ArchiveWriter good;
    good.addFile(".", "first.txt", "first\n");
    const QByteArray firstOnly = "Encrypted: no, compression: none\n"
                                 "6  first.txt\n"
                                 "1 entry, 6 bytes\n";

    // A copy of the writer, so that good stays as it is for the rows below. The header promises
    // 1000000 bytes, but little more than the 11 bytes of "a few bytes" follows.
    ArchiveWriter pastTheEnd = good;
    pastTheEnd.addRaw(testwriter::entryHeader("big.bin", 1000000, "deep")).addRaw("a few bytes");
    QTest::newRow("a size past the end of the file")
        << pastTheEnd.bytes() << firstOnly
        << "Error: Fatal: Failed to read content data for file: big.bin. Archive "
           "might be truncated.\n" +
               rescueAdvice;
    // bytes(false) leaves out the end-of-file marker. A plain listing notices that when the walk
    // runs out of entries, and has its own wording for it; the modes that check the marker before
    // the walk print noEndMarker instead.
    QTest::newRow("no end-of-file marker")
        << good.bytes(false) << firstOnly
        << "Error: Unexpected end of backup file archive.\n" + rescueAdvice;
    // The size is passed as text here, which puts "12x" into the size field. A reader that took
    // the leading digits would go on with 12; the expected outcome is that the header as a whole
    // is refused.
    ArchiveWriter badSize = good;
    badSize.addRaw(testwriter::entryHeader("second.txt", QByteArray("12x"), "."));
    QTest::newRow("a header whose size is not a number")
        << badSize.bytes() << firstOnly
        << "Error: Failed to read file header. The backup file might be corrupted or "
           "truncated.\n" +
               rescueAdvice;
    // Keeps the first 1000 bytes of the header, and bytes(false) adds nothing behind them, so the
    // file ends in the middle of it. Both this damage and a size that is no number give the same
    // message.
    ArchiveWriter cutHeader = good;
    cutHeader.addRaw(testwriter::entryHeader("second.txt", 3, ".").left(1000));
    QTest::newRow("a header cut short")
        << cutHeader.bytes(false) << firstOnly
        << "Error: Failed to read file header. The backup file might be corrupted or "
           "truncated.\n" +
               rescueAdvice;
    // The marker has to be the very end of the file. One byte behind it is enough for the message
    // about a missing marker, although the entry in front of it is still listed.
    QTest::newRow("bytes after the end-of-file marker")
        << good.bytes() + "x" << firstOnly << noEndMarker;
    // No advice about the rescue here: there is no backup to recover from. The archive cell is a
    // null array, which the test takes as a sign to write no file at all. An empty but not null
    // array would create a file of size 0, and that is a valid archive for a listing.
    QTest::newRow("no archive") << QByteArray() << QByteArray()
                                << QByteArray("Error: cannot read file: ../site.wpress\n");
}

void TestCommandLineModes::aListingOfABrokenArchiveEndsWithTheLoopsMessage()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, expectedOut);
    QFETCH(QByteArray, expectedErr);
    if (!archive.isNull())
        write("site.wpress", archive);
    QVERIFY(QDir(work->path()).mkdir("here"));

    const Run result = run({"-l", "../site.wpress"}, QByteArray(), "here");
    QVERIFY(result.finished);
    QCOMPARE(result.err, expectedErr);
    QCOMPARE(result.out, expectedOut);
    QCOMPARE(result.status, 1);
    QCOMPARE(entriesBelow(path("here")), QStringList());
}

// ---------------------------------------------------------------------------------------------

void TestCommandLineModes::aSizesListingShowsRealAndStoredSizes_data()
{
    addSizedKinds();
}

void TestCommandLineModes::aSizesListingShowsRealAndStoredSizes()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expectedOut);
    write("site.wpress", archive);

    // Finding real sizes means decoding the content, which is where the number of threads comes
    // in. Both runs are held to the same expected text, so neither the order of the rows nor a
    // size may depend on it. The second run also shows that the first left the archive usable.
    for (const char *jobs : {"1", "4"}) {
        const Run result = run(arguments + QStringList{"-j", jobs});
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.out, expectedOut);
        QCOMPARE(result.status, 0);
    }
    QCOMPARE(entriesBelow(work->path()), QStringList{"site.wpress"});
}

void TestCommandLineModes::theJsonListingGivesTheRealSizeWhereItIsKnown_data()
{
    addSizedKinds();
}

void TestCommandLineModes::theJsonListingGivesTheRealSizeWhereItIsKnown()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expectedEntries);
    QFETCH(bool, plain);
    write("site.wpress", archive);

    // With --sizes every entry has both; without, a plain archive's stored size is its size and
    // any other archive's real sizes are not known.
    for (const bool sizes : {true, false}) {
        // A new copy for each pass, as removeAll changes the list. In the pass without --sizes an
        // encrypted row still hands over its -p, which a listing has no need of.
        QStringList withJson = arguments + QStringList{"--json"};
        if (!sizes)
            withJson.removeAll("--sizes");
        const Run result = run(withJson);
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.status, 0);
        const QJsonObject document = QJsonDocument::fromJson(result.out).object();
        QStringList entries;
        qint64 total = 0;
        qint64 stored = 0;
        const QJsonArray listed = document.value("entries").toArray();
        for (const QJsonValue &value : listed) {
            const QJsonObject entry = value.toObject();
            // Checks that the key itself is missing when a size is not known. A 0 or a null in its
            // place could be taken for a size by whoever reads the document.
            QCOMPARE(entry.contains("size"), sizes || plain);
            // A missing number becomes -1, which no entry can have, so an absent "size" or
            // "stored" cannot pass for an empty file in the comparison with the expected entries.
            // Qt hands out JSON numbers as double, which is exact for integers up to 2 to the
            // power of 53.
            const qint64 size = qint64(entry.value("size").toDouble(-1));
            entries << QStringLiteral("%1 %2 %3")
                           .arg(entry.value("path").toString())
                           .arg(size)
                           .arg(qint64(entry.value("stored").toDouble(-1)));
            // Where sizes are unknown this adds up the -1 of each entry and has no meaning. It is
            // compared only in the branch for known sizes; the stored total below holds in both
            // cases.
            total += size;
            stored += qint64(entry.value("stored").toDouble());
        }
        if (sizes || plain) {
            QCOMPARE(entries, expectedEntries);
            QCOMPARE(qint64(document.value("sizeTotal").toDouble()), total);
        } else {
            QVERIFY(!document.contains("sizeTotal"));
        }
        QCOMPARE(qint64(document.value("storedTotal").toDouble()), stored);
        QCOMPARE(document.value("entryCount").toInt(), expectedEntries.size());
        QCOMPARE(document.value("complete").toBool(), true);
    }
}

// Standard output and a rescue's own runs: the advice is for a run that refused the damage, and
// it is said on standard error, never in the contents written out.
void TestCommandLineModes::onlyARunThatIsNoRescuePointsToTheRescue_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expectedErr"); // empty: only whether the advice is there
    QTest::addColumn<bool>("advised");

    // Two sorts of damage: this one comes to light in the middle of the walk, after a good entry,
    // while the archive below lacks its end-of-file marker, which is found before any entry is
    // read.
    ArchiveWriter pastTheEnd;
    pastTheEnd.addFile(".", "first.txt", "first\n")
        .addRaw(testwriter::entryHeader("big.bin", 1000000, "deep"))
        .addRaw("a few bytes");
    const QByteArray cut = smallSite(optionsOf(Compression::Zlib)).writer.bytes(false);
    QTest::newRow("-O: a walk that broke off")
        << pastTheEnd.bytes() << QStringList{"-O", "site.wpress"}
        << "Error: Fatal: Failed to read content data for file: big.bin. Archive might be "
           "truncated.\nExtraction failed.\n" +
               rescueAdvice
        << true;
    QTest::newRow("-O: no end-of-file marker")
        << cut << QStringList{"-O", "site.wpress"} << noEndMarker << true;
    // For the two rescues the expected standard error stays empty, which switches off the exact
    // comparison. What counts is that the advice is missing from both streams and that the status
    // is 2.
    QTest::newRow("--rescue: no end-of-file marker")
        << cut << QStringList{"-q", "--rescue", "-s", "site.wpress", "-d", "."} << QByteArray()
        << false;
    QTest::newRow("-t --rescue --json: a walk that broke off")
        << pastTheEnd.bytes() << QStringList{"-t", "--rescue", "--json", "site.wpress"}
        << QByteArray() << false;
}

void TestCommandLineModes::onlyARunThatIsNoRescuePointsToTheRescue()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expectedErr);
    QFETCH(bool, advised);
    write("site.wpress", archive);

    const Run result = run(arguments);
    QVERIFY2(result.finished, qPrintable(result.error));
    if (!expectedErr.isEmpty())
        QCOMPARE(result.err, expectedErr);
    QCOMPARE(result.err.contains(rescueAdvice), advised);
    QVERIFY(!result.out.contains(rescueAdvice));
    // A run that refused the damage ends with 1, a rescue that worked through a damaged archive
    // with 2, the status an extraction also gives when it skipped some of its entries. In this
    // table the two always go together with the presence of the advice.
    QCOMPARE(result.status, advised ? 1 : 2);
}

void TestCommandLineModes::aSizesListingSaysWhatItCouldNotDecode_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expectedOut");
    QTest::addColumn<QByteArray>("expectedErr");

    const QStringList sizes{"-l", "--sizes", "site.wpress"};
    Site damaged(optionsOf(Compression::Zlib));
    damaged.metadata().file("", "a.txt", QByteArray(100, 'a'));
    // A zlib stream closes with a checksum of its content. The flipped bit lies in there, so
    // inflating runs to the end and then fails with -3, "incorrect data check", the text the first
    // row expects.
    const QByteArray broken =
        flipLastByte(testwriter::encodeContent("lost", damaged.writer.options()));
    damaged.stored("", "bad.txt", broken, QByteArray()).file("", "b.txt", "bb");
    // Real sizes are three digits wide, stored ones two (the metadata's 97 bytes are both).
    const auto row = [&damaged](int index, const QByteArray &size) {
        const auto &listed = damaged.listed.at(index);
        return size.rightJustified(3, ' ') + "  " +
               QByteArray::number(listed.first).rightJustified(2, ' ') + "  " + listed.second +
               '\n';
    };
    // The stored size of the damaged entry counts in this sum, as it is known from the header
    // whether or not the content decodes.
    qint64 stored = 0;
    for (const auto &listed : damaged.listed)
        stored += listed.first;
    // The metadata is stored as it is, so its stored size serves as its real size too and fills
    // both columns of the first row. In the third row a "-" takes the place of the size, aligned
    // to the right like a number: two blanks and the dash.
    const QByteArray json = QByteArray::number(damaged.listed.at(0).first);
    // A sum of the sizes known would read as the total: only the stored one is given.
    QTest::newRow("an entry that does not decode has no size, and the run fails")
        << damaged.writer.bytes() << sizes
        << "Encrypted: no, compression: zlib or gzip\n" + row(0, json) + row(1, "100") +
               row(2, "-") + row(3, "2") + "4 entries, " + QByteArray::number(stored) +
               " bytes stored\n"
        << QByteArray("Error: Error processing file 'bad.txt': zlib inflate failed: -3 (incorrect "
                      "data check). Skipping.\n"
                      "Error: 1 of 4 entries could not be decoded.\n");

    const QByteArray encrypted = smallSite(optionsOf(Compression::Zlib, "secret")).writer.bytes();
    QTest::newRow("an encrypted archive needs its password to be sized")
        << encrypted << sizes << QByteArray() << noPassword;
    QTest::newRow("a backup without its end-of-file marker is refused, as by -t")
        << smallSite(optionsOf(Compression::Zlib)).writer.bytes(false) << sizes << QByteArray()
        << noEndMarker;
    QTest::newRow("a wrong password lists nothing")
        << encrypted << sizes + QStringList{"-p", "wrong"} << QByteArray() << wrongPassword;

    // A run refused before its walk has no document to give, not even an empty one.
    const QStringList sizesJson = sizes + QStringList{"--json"};
    QTest::newRow("--json: a wrong password")
        << encrypted << sizesJson + QStringList{"-p", "wrong"} << QByteArray() << wrongPassword;
    QTest::newRow("--json: no password") << encrypted << sizesJson << QByteArray() << noPassword;
    QTest::newRow("--json: no end-of-file marker")
        << smallSite(optionsOf(Compression::Zlib)).writer.bytes(false) << sizesJson << QByteArray()
        << noEndMarker;
    QTest::newRow("--json: not an archive")
        << QByteArray("not an archive at all") << sizesJson << QByteArray()
        << QByteArray("Error: not a WPRESS backup: site.wpress\n");
    // One that broke off before its first entry lists none, and gives no total of them.
    ArchiveWriter brokenFirst;
    // The size field of the very first header is not a number, so the walk ends with no entry
    // read. Unlike the refusals above, this walk had begun, and so there is a document, with
    // "complete" set to false and the error on standard error beside it.
    brokenFirst.addRaw(testwriter::entryHeader("first.txt", QByteArray("12x"), "."));
    // The order of the pairs is free, because QJsonObject sorts its keys and the text is compared
    // after toJson. There is no "sizeTotal" even though the archive is uncompressed; a complete
    // listing of such an archive has one.
    QJsonObject document{{"complete", false},       {"compression", "none"}, {"encrypted", false},
                         {"entries", QJsonArray()}, {"entryCount", 0},       {"storedTotal", 0}};
    QTest::newRow("--json: a walk broken at its first header")
        << brokenFirst.bytes() << QStringList{"-l", "--json", "site.wpress"}
        << QJsonDocument(document).toJson(QJsonDocument::Indented)
        << "Error: Failed to read file header. The backup file might be corrupted or "
           "truncated.\n" +
               rescueAdvice;
}

void TestCommandLineModes::aSizesListingSaysWhatItCouldNotDecode()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expectedOut);
    QFETCH(QByteArray, expectedErr);
    write("site.wpress", archive);

    const Run result = run(arguments);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.out, expectedOut);
    QCOMPARE(result.err, expectedErr);
    QCOMPARE(result.status, 1);
}

void TestCommandLineModes::testModeDecodesEveryEntryAndWritesNothing_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<QByteArray>("expectedOut");
    QTest::addColumn<QByteArray>("expectedErr");
    QTest::addColumn<int>("expectedStatus");

    // Standard output of a test that got as far as its walk: the file line, the bar and a line
    // ending. A passed test adds its summary here. A failed one prints its closing line on
    // standard error, so the failing rows expect this text and nothing after it.
    const QByteArray head = "File : site.wpress\n" + progressMarker + "\n";
    const QByteArray large(1100000, 'L'); // several segments and chunks
    struct Kind
    {
        const char *row;
        Options options;
    };
    const Kind kinds[] = {
        {"a plain archive passes", optionsOf(Compression::None)},
        {"a zlib archive passes", optionsOf(Compression::Zlib)},
        {"a gzip archive passes", optionsOf(Compression::Gzip)},
        {"a bzip2 archive passes", optionsOf(Compression::Bzip2)},
        {"an encrypted archive in segments passes", optionsOf(Compression::None, "secret")},
        {"an encrypted bzip2 archive passes", optionsOf(Compression::Bzip2, "secret")},
    };
    // Each of these rows passes -p secret, also for the archives that are not encrypted, where the
    // password makes no difference to the result.
    for (const Kind &kind : kinds) {
        // With large.bin the site has four entries. The metadata has no checksum in any kind of
        // archive, which makes 3 decoded and 1 stored; with neither compression nor password the
        // other three join it, which makes 0 and 4.
        Site site = smallSite(kind.options);
        site.file("wp-content", "large.bin", large);
        // Entries stored as they are have no checksum to verify; the summary says how many.
        const QByteArray summary =
            kind.options.compression == Compression::None && kind.options.password.isEmpty()
                ? "Test passed: 4 entries (0 decoded, 4 stored without "
                  "checksum).\n"
                : "Test passed: 4 entries (3 decoded, 1 stored without "
                  "checksum).\n";
        QTest::newRow(kind.row) << site.writer.bytes() << QStringList{"-p", "secret"}
                                << head + summary << QByteArray() << 0;
    }

    const Options zlib = optionsOf(Compression::Zlib);
    // A frame around no bytes at all gives "Invalid chunk size". The good entry behind the broken
    // one brings the site to five entries, and the count "1 of 5" shows that the test went on
    // after the failure.
    Site zeroChunk = smallSite(zlib);
    zeroChunk.stored(".", "broken.php", testwriter::chunk(QByteArray()), "");
    zeroChunk.file(".", "after.php", "<?php\n");
    QTest::newRow("a damaged chunk fails with the extraction's message")
        << zeroChunk.writer.bytes() << QStringList() << head
        << skipped("broken.php", "Invalid chunk size") +
               "Test failed: 1 of 5 entries could not be decoded.\n"
        << 1;

    const Options encrypted = optionsOf(Compression::Zlib, "secret");
    // index.php and logo.png at the front are sound, so "secret" is accepted as the password and
    // the damage further on is put down to the entries. The second damaged entry is encrypted with
    // another password, and its failure reads the same as that of the flipped byte.
    Site twoDamaged = smallSite(encrypted);
    twoDamaged.stored(".", "flipped.php", damagedEncrypted("<?php\n", encrypted), "");
    twoDamaged.stored(".", "foreign.php",
                      damagedEncrypted("<?php\n", optionsOf(Compression::Zlib, "other")), "");
    QTest::newRow("every damaged encrypted chunk is reported")
        << twoDamaged.writer.bytes() << QStringList{"-p", "secret"} << head
        << skipped("flipped.php",
                   "Chunk decryption failed: Decryption finalization failed (damaged data)") +
               skipped("foreign.php",
                       "Chunk decryption failed: Decryption finalization failed (damaged data)") +
               "Test failed: 2 of 5 entries could not be decoded.\n"
        << 1;

    ArchiveWriter pastTheEnd;
    pastTheEnd.addFile(".", "first.txt", "first\n")
        .addRaw(testwriter::entryHeader("big.bin", 1000000, "deep"))
        .addRaw("a few bytes");
    // The bar stops before the end here, hence the other marker. The messages come in the order of
    // their causes: the error of the walk, the verdict of the test, then the advice.
    QTest::newRow("a broken walk fails")
        << pastTheEnd.bytes() << QStringList() << "File : site.wpress\n" + cutShortMarker + "\n"
        << QByteArray(
               "\nError: Fatal: Failed to read content data for file: big.bin. Archive "
               "might be truncated.\nTest failed: the backup is broken; see the error above.\n") +
               rescueAdvice
        << 1;
    // This row and the two below are refused before the walk, so standard output stays empty: not
    // even the line with the file name is printed.
    QTest::newRow("no end-of-file marker fails before the walk")
        << smallSite(zlib).writer.bytes(false) << QStringList() << QByteArray() << noEndMarker << 1;

    const QByteArray encryptedSite = smallSite(encrypted).writer.bytes();
    QTest::newRow("a wrong password fails before the walk")
        << encryptedSite << QStringList{"-p", "wrong"} << QByteArray() << wrongPassword << 1;
    QTest::newRow("no password fails before the walk")
        << encryptedSite << QStringList() << QByteArray() << noPassword << 1;
}

void TestCommandLineModes::testModeDecodesEveryEntryAndWritesNothing()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, extraArguments);
    QFETCH(QByteArray, expectedOut);
    QFETCH(QByteArray, expectedErr);
    QFETCH(int, expectedStatus);
    write("site.wpress", archive);

    const Run result = run(QStringList{"-t", "site.wpress"} + extraArguments);
    QVERIFY(result.finished);
    QCOMPARE(result.err, expectedErr);
    compareOutput(result.out, expectedOut);
    QCOMPARE(result.status, expectedStatus);
    QCOMPARE(entriesBelow(work->path()), QStringList{"site.wpress"});
}

// ---------------------------------------------------------------------------------------------

void TestCommandLineModes::aTestRefusesWhatAnExtractionRefuses_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("messages"); // of both runs; ROOT: where the entries go
    QTest::addColumn<QByteArray>("extractionEnd");
    QTest::addColumn<QByteArray>("testEnd");
    QTest::addColumn<int>("status"); // of both

    // Builds the message without knowing where the run writes. The test puts "out/site" in the
    // place of ROOT for the extraction and "site" for the test mode, which has no destination, and
    // so both runs share one expected text. No entry name in the table may contain the word ROOT.
    const auto cannotCreate = [](const QByteArray &path, const QByteArray &cause) {
        return "\nError: Error: Failed to create output file: ROOT/" + path + " (" + cause +
               "). Skipping.\n";
    };
    // The message has the path twice, once as the name of the entry and once below the output
    // folder. It reports the cleaned name: an entry called "first.txt  " shows up as first.txt.
    const auto replaces = [](const QByteArray &path) {
        return "\nWarning: " + path + " replaces an earlier entry written to the same file (ROOT/" +
               path + ").\n";
    };
    const auto cannotExtract = [](int refused, int entries) {
        return "Test failed: " + QByteArray::number(refused) + " of " +
               QByteArray::number(entries) + " entries cannot be extracted.\n";
    };
    // Each row's bad entries come between good ones, to show that both runs go on after them.
    const auto between = [](ArchiveWriter writer) {
        return writer.addStored("", "last.txt", "last").bytes();
    };
    const auto first = [] {
        ArchiveWriter writer;
        writer.addStored("", "first.txt", "first");
        return writer;
    };

    // Three entries, first.txt, the bad one and last.txt, of which one is refused: hence the
    // arguments (1, 3), and status 2 for both runs, as some entries came through.
    QTest::newRow("a name that climbs out")
        << between(first().addStored("", "../up.txt", "up"))
        << QByteArray("\nError: Refused to write outside the output folder: ../up.txt. Skipping.\n")
        << notAll(1, 3) << cannotExtract(1, 3) << 2;
    // One byte longer than the 255 that the usual Linux file systems allow for a single name. The
    // file's own name is short, so it is the folder that cannot be made.
    const QByteArray longName(256, 'f');
    QTest::newRow("a folder name longer than a name may be")
        << between(first().addStored(longName, "x.txt", "x"))
        << cannotCreate(longName + "/x.txt", "name too long") << notAll(1, 3) << cannotExtract(1, 3)
        << 2;
    // Each round adds 201 bytes and the loop ends at the first length of 4000 or more: 20 rounds,
    // 4020 bytes. With the 200 of the file name the path goes past the 4096 bytes Linux allows,
    // while each name in it stays under 255, so the total length alone is the cause. The prefix
    // ends with a slash, and the expected message joins the name with another, so the path in it
    // has two in a row.
    QByteArray deep;
    while (deep.size() < 4000)
        deep += QByteArray(200, 'd') + '/';
    const QByteArray deepName(200, 'n');
    QTest::newRow("a path longer than a path may be")
        << between(first().addStored(deep, deepName, "x"))
        << cannotCreate(deep + "/" + deepName, "path too long") << notAll(1, 3)
        << cannotExtract(1, 3) << 2;
    // first.txt was written as a file by the first entry. It blocks one entry through its prefix
    // and one through a slash in its name, and both give the same cause: two of four refused.
    QTest::newRow("a file where a folder of a prefix or a name must go")
        << between(first().addStored("first.txt", "x", "x").addStored("", "first.txt/y", "y"))
        << cannotCreate("first.txt/x", "a file is in the way") +
               cannotCreate("first.txt/y", "a file is in the way")
        << notAll(2, 4) << cannotExtract(2, 4) << 2;
    QTest::newRow("a folder where a file must go")
        << between(first().addStored("docs", "a.txt", "a").addStored("", "docs", "d"))
        << cannotCreate("docs", "a folder is in the way") << notAll(1, 4) << cannotExtract(1, 4)
        << 2;
    // Folders are made for the prefix of an entry, not for a slash inside its name. Since no other
    // entry has nowhere as its prefix, the folder does not exist and the file cannot be created.
    QTest::newRow("a name into a folder no entry made")
        << between(first().addStored("", "nowhere/x", "x"))
        << cannotCreate("nowhere/x", "no such folder") << notAll(1, 3) << cannotExtract(1, 3) << 2;
    // Three spellings come down to the path first.txt: one cut at its zero byte, one with trailing
    // blanks, one exact. The length 13 keeps the zero byte and the text after it in the name. Five
    // entries minus three replacements leave first.txt and last.txt, and as nothing was refused
    // the status is 0.
    QTest::newRow("names one once cut at a zero byte or trimmed, and an exact duplicate")
        << between(first()
                       .addStored("", QByteArray("first.txt\0old", 13), "second")
                       .addStored("", "first.txt  ", "third")
                       .addStored("", "first.txt", "fourth"))
        << replaces("first.txt") + replaces("first.txt") + replaces("first.txt")
        << QByteArray(
               "Warning: 3 of 5 files were replaced by later entries of the same path; 2 files "
               "extracted.\n")
        << QByteArray(
               "Warning: 3 of 5 files were replaced by later entries of the same path; 2 files "
               "would be extracted.\n"
               "Test passed: 5 entries (0 decoded, 5 stored without checksum).\n")
        << 0;

    // Compressed, so that at four jobs the content is decoded on workers while the reading thread
    // places the entries after it.
    const Options zlib = optionsOf(Compression::Zlib);
    // Nine entries, the metadata included. Refused are the file wp-content, up.php and b.php;
    // replaced are the first index.php and the first a.php. That leaves 9 - 3 - 2 = 4 files: the
    // metadata, index.php, wp-content/a.php and last.php. The messages are expected in the order
    // of the entries, also at four jobs, where the large a.php may still be decoding while later
    // entries are placed.
    ArchiveWriter all(zlib);
    all.addMetadata()
        .addFile("wp-content", "a.php", QByteArray(300000, 'a'))
        .addFile("", "wp-content", "in the way")
        .addFile("..", "up.php", "up")
        .addFile("wp-content/a.php", "b.php", "b")
        .addFile("", QByteArray("index.php\0.bak", 14), "old")
        .addFile("", "index.php ", "new")
        .addFile("wp-content", "a.php", QByteArray(200000, 'A'))
        .addFile("", "last.php", "last");
    QTest::newRow("every kind at once in a zlib archive")
        << all.bytes()
        << cannotCreate("wp-content", "a folder is in the way") +
               "\nError: Refused to write outside the output folder: ../up.php. Skipping.\n" +
               cannotCreate("wp-content/a.php/b.php", "a file is in the way") +
               replaces("index.php") + replaces("wp-content/a.php")
        << "Warning: 2 of 9 files were replaced by later entries of the same path; 4 files "
           "extracted.\n" +
               notAll(3, 9)
        << "Warning: 2 of 9 files were replaced by later entries of the same path; 4 files "
           "would be extracted.\n" +
               cannotExtract(3, 9)
        << 2;
}

// A test answers whether an extraction would succeed: it refuses the entries an extraction
// refuses, with the same messages, and ends with the same status, at one job and at four.
void TestCommandLineModes::aTestRefusesWhatAnExtractionRefuses()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, messages);
    QFETCH(QByteArray, extractionEnd);
    QFETCH(QByteArray, testEnd);
    QFETCH(int, status);
    write("site.wpress", archive);

    for (const QString jobs : {"1", "4"}) {
        // Clears what the previous round left, as mkdir fails for a folder that exists. The folder
        // goes away again before the test mode runs, so that the final look at the tree proves
        // that -t created nothing, neither out nor site.
        QDir(path("out")).removeRecursively();
        QVERIFY(QDir(work->path()).mkdir("out"));
        const Run extraction = run({"-q", "-j", jobs, "-s", "site.wpress", "-d", "out"});
        QVERIFY(extraction.finished);
        // The entries go into a folder named after the archive, hence out/site. The copy of
        // messages is needed because replace() changes the array it is called on, and the text is
        // used again for the test mode and for the next number of jobs.
        QCOMPARE(extraction.err, QByteArray(messages).replace("ROOT", "out/site") + extractionEnd);
        QCOMPARE(extraction.status, status);

        QDir(path("out")).removeRecursively();
        const Run test = run({"-q", "-j", jobs, "-t", "site.wpress"});
        QVERIFY(test.finished);
        QCOMPARE(test.err, QByteArray(messages).replace("ROOT", "site") + testEnd);
        QCOMPARE(test.out, QByteArray());
        QCOMPARE(test.status, status);
        QCOMPARE(entriesBelow(work->path()), QStringList{"site.wpress"});
    }
}

// ---------------------------------------------------------------------------------------------

void TestCommandLineModes::thePasswordIsTheFirstLineOfStandardInputAsItIs_data()
{
    QTest::addColumn<QString>("password"); // of the archive
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expectedErr"); // empty: the test passes

    // Most rows use this password and vary what is typed for it. An input that matches to the last
    // blank passes; one character more or less is a wrong password.
    const QString blank = "s3cret "; // the trailing blank is part of it
    QTest::newRow("the \\n ending is removed")
        << blank << QStringList() << QByteArray("s3cret \n") << QByteArray();
    QTest::newRow("the \\r\\n ending is removed")
        << blank << QStringList() << QByteArray("s3cret \r\n") << QByteArray();
    QTest::newRow("input ending without a line ending")
        << blank << QStringList() << QByteArray("s3cret ") << QByteArray();
    QTest::newRow("only the first line is read")
        << blank << QStringList() << QByteArray("s3cret \nsomething else\n") << QByteArray();
    // The archive is written with the password as a QString, while the input holds the UTF-8 bytes
    // of the same characters. The row passes only if the program reads its input as UTF-8; read
    // byte by byte, the umlauts would turn into other characters.
    QTest::newRow("a non-ASCII password") << QString::fromUtf8("pässwörd ") << QStringList()
                                          << QByteArray("pässwörd \n") << QByteArray();
    QTest::newRow("the trailing blank is not optional")
        << blank << QStringList() << QByteArray("s3cret\n") << wrongPassword;
    QTest::newRow("a leading blank is not trimmed")
        << blank << QStringList() << QByteArray(" s3cret \n") << wrongPassword;
    QTest::newRow("a trailing tab is not trimmed")
        << blank << QStringList() << QByteArray("s3cret \t\n") << wrongPassword;
    // One ending is taken off, \n or \r\n. From "s3cret \r\r\n" the last two bytes go and "s3cret
    // \r" is left, which is not the password.
    QTest::newRow("a lone \\r is not a line ending")
        << blank << QStringList() << QByteArray("s3cret \r\r\n") << wrongPassword;
    // An empty password is not tried against the archive: it gives this message and not the one
    // about a wrong password. The search for a password does not move on to the second line
    // either, although the right one stands there in the first of these rows.
    const QByteArray nothingOnInput = "Error: no password on standard input\n";
    QTest::newRow("an empty first line is no password")
        << blank << QStringList() << QByteArray("\ns3cret \n") << nothingOnInput;
    QTest::newRow("empty input is no password")
        << blank << QStringList() << QByteArray("") << nothingOnInput;
    QTest::newRow("-p wins and standard input is not read")
        << blank << QStringList{"-p", blank} << QByteArray("wrong\n") << QByteArray();
}

void TestCommandLineModes::thePasswordIsTheFirstLineOfStandardInputAsItIs()
{
    QFETCH(QString, password);
    QFETCH(QStringList, extraArguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expectedErr);
    write("site.wpress", smallSite(optionsOf(Compression::Zlib, password)).writer.bytes());

    const Run result =
        run(QStringList{"-t", "site.wpress", "--password-stdin"} + extraArguments, input);
    QVERIFY(result.finished);
    QCOMPARE(result.err, expectedErr);
    // An empty expected error stands for a passed test, with the bar and the summary of the three
    // entries of smallSite. Otherwise the run was refused before its walk, and standard output has
    // to be empty.
    if (expectedErr.isEmpty()) {
        verifyProgressOutput(result.out, "File : site.wpress\n",
                             "\nTest passed: 3 entries (2 decoded, 1 stored without checksum).\n");
        QCOMPARE(result.status, 0);
    } else {
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(result.status, 1);
    }
}

void TestCommandLineModes::aPasswordFromStandardInputExtracts()
{
    // Encrypted without compression, where the rows above use zlib, so the password from standard
    // input is also tried on content stored in segments. The trailing blank belongs to it, and
    // both the \r\n and the second line of the input have to be left out.
    const Site site = smallSite(optionsOf(Compression::None, "s3cret "));
    write("site.wpress", site.writer.bytes());
    QVERIFY(QDir(work->path()).mkdir("out"));

    const Run result =
        run({"--password-stdin", "-s", "site.wpress", "-d", "out"}, "s3cret \r\nignored\n");
    QVERIFY(result.finished);
    QCOMPARE(result.err, QByteArray());
    verifyProgressOutput(result.out, "File : site.wpress\nTo   : out/site\n",
                         "\nDone. Extracted to: out/site\n");
    QCOMPARE(result.status, 0);
    compareTrees(filesBelow(path("out/site")), site.files);
}

void TestCommandLineModes::withoutAnyPasswordAnEncryptedArchiveIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input"); // null: the null device, which is not a terminal

    // The folder out exists already when these runs start. The check at the end expects it to be
    // still empty, so a refused run must not leave a folder site in it.
    const QStringList extract = {"-s", "site.wpress", "-d", "out"};
    QTest::addColumn<QByteArray>("expectedErr");
    QTest::newRow("an extraction") << extract << QByteArray() << noPassword;
    QTest::newRow("a test") << QStringList{"-t", "site.wpress"} << QByteArray() << noPassword;
    QTest::newRow("an empty -p") << extract + QStringList{"-p", ""} << QByteArray() << noPassword;
    // The pipe carries the right password and the run is refused all the same: without
    // --password-stdin the program does not take it from there, and it asks with a prompt only
    // when standard input is a terminal.
    QTest::newRow("a pipe is not a terminal") << extract << QByteArray("secret\n") << noPassword;
    // Pointed at what was asked for, not at -p, which shows the password to every user.
    QTest::newRow("--password-stdin at the end of input")
        << extract + QStringList{"--password-stdin"} << QByteArray("")
        << QByteArray("Error: no password on standard input\n");
}

void TestCommandLineModes::withoutAnyPasswordAnEncryptedArchiveIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expectedErr);
    write("site.wpress", smallSite(optionsOf(Compression::Zlib, "secret")).writer.bytes());
    QVERIFY(QDir(work->path()).mkdir("out"));

    const Run result = run(arguments, input);
    QVERIFY(result.finished);
    QCOMPARE(result.err, expectedErr);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, 1);
    QCOMPARE(entriesBelow(work->path()), (QStringList{"out/", "site.wpress"}));
}

// ---------------------------------------------------------------------------------------------

void TestCommandLineModes::theTerminalIsAskedWithEchoOffAndRestored_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("typed");           // one answer to each prompt, in order
    QTest::addColumn<QByteArray>("expectedTerminal"); // the terminal turns "\n" into "\r\n"
    QTest::addColumn<QByteArray>("expectedOut");
    QTest::addColumn<int>("expectedStatus"); // -1: ended by SIGINT
    QTest::addColumn<bool>("extracted");

    // The wrong answers below are either "wrong" or the password without its trailing blank, which
    // shows that typed input is not trimmed either.
    const QStringList test = {"-t", "site.wpress"};
    const QStringList extract = {"-s", "site.wpress", "-d", "out"};
    const QByteArray prompt = "Password: ";
    // What the terminal shows when the first answer is wrong. None of the typed characters are in
    // it, as echo is off, so the line ending after a prompt has to be there as output of its own.
    const QByteArray again = prompt + "\r\nWrong password, try again.\r\n" + prompt;
    const QByteArray extractedOut = "File : site.wpress\nTo   : out/site\n" + progressMarker +
                                    "\nDone. Extracted to: out/site\n";
    QTest::newRow("the right password tests")
        << test << QStringList{"s3cret \n"} << prompt + "\r\n"
        << "File : site.wpress\n" + progressMarker +
               "\nTest passed: 3 entries (2 decoded, 1 stored without checksum).\n"
        << 0 << false;
    QTest::newRow("the right password extracts")
        << extract << QStringList{"s3cret \n"} << prompt + "\r\n"
        << extractedOut << 0 << true;
    // Three prompts, the third answered correctly. The expected text is made of again, which
    // covers two prompts, a second complaint, the third prompt and the line ending that follows an
    // accepted password.
    QTest::newRow("the right password after two wrong ones extracts")
        << extract << QStringList{"s3cret\n", "wrong\n", "s3cret \n"}
        << again + "\r\nWrong password, try again.\r\n" + prompt + "\r\n"
        << extractedOut << 0 << true;
    // Offers four answers, the last of them right, but expects three prompts: the program has to
    // give up after the third wrong one. Its final message also goes to the terminal, where "\n"
    // turns into "\r\n"; chopped(1) takes off the plain ending so that the other can follow.
    QTest::newRow("three wrong passwords give up, with no folder left")
        << extract << QStringList{"s3cret\n", "wrong\n", "s3cret\n", "s3cret \n"}
        << again + "\r\nWrong password, try again.\r\n" + prompt + "\r\n" +
               wrongPassword.chopped(1) + "\r\n"
        << QByteArray() << 1 << false;
    QTest::newRow("a test asks again too")
        << test << QStringList{"wrong\n", "s3cret \n"} << again + "\r\n"
        << "File : site.wpress\n" + progressMarker +
               "\nTest passed: 3 entries (2 decoded, 1 stored without checksum).\n"
        << 0 << false;
    // The byte 4 is what Ctrl-D sends, which a terminal in its usual line mode turns into the end
    // of the input. With nothing typed before it the run ends like one without any password.
    QTest::newRow("the end of input")
        << test << QStringList{"\x04"} << prompt + "\r\n" + noPassword.chopped(1) + "\r\n"
        << QByteArray() << 1 << false;
    // The byte 3 is what Ctrl-C sends, and the terminal answers it with SIGINT. In test mode there
    // is no folder to remove, so nothing follows the prompt; the two extractions below report the
    // removal.
    QTest::newRow("an interrupt") << test << QStringList{"\x03"} << prompt << QByteArray() << -1
                                  << false;
    QTest::newRow("an interrupt during an extraction leaves no folder, and says so")
        << extract << QStringList{"\x03"}
        << prompt + "\r\nInterrupted: the partly extracted folder was removed.\r\n"
        << QByteArray() << -1 << false;
    QTest::newRow("an interrupt at the second prompt leaves no folder either")
        << extract << QStringList{"wrong\n", "\x03"}
        << again + "\r\nInterrupted: the partly extracted folder was removed.\r\n"
        << QByteArray() << -1 << false;
}

void TestCommandLineModes::theTerminalIsAskedWithEchoOffAndRestored()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, typed);
    QFETCH(QByteArray, expectedTerminal);
    QFETCH(QByteArray, expectedOut);
    QFETCH(int, expectedStatus);
    QFETCH(bool, extracted);

    // A password prompt needs a terminal, which a plain child process does not have, so a Python
    // script runs the program inside a pseudo-terminal. On a machine without python3 the rows are
    // skipped and do not count as failures.
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is needed to drive a pseudo-terminal");
    const Site site = smallSite(optionsOf(Compression::Zlib, "s3cret "));
    write("site.wpress", site.writer.bytes());
    QVERIFY(QDir(work->path()).mkdir("out"));

    testsupport::ProcessOptions options;
    options.workingDirectory = work->path();
    options.environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // Longer than the 20 seconds given to the script below. If the program hangs, the script's own
    // limit is reached first and it can still say so in "timedOut"; with a shorter time here the
    // script would be killed and its report lost.
    options.timeoutMs = 30000;
    QStringList helperArguments{QStringLiteral(KESTRUNE_SOURCE_DIR "/tests/support/pty_run.py")};
    for (const QString &answer : typed)
        helperArguments << "--send" << answer;
    // Everything behind "--" is the command line to run in the terminal; what comes before it
    // belongs to the script. The answers are passed in pairs of --send and text, in the order of
    // the prompts.
    const Run helper = testsupport::runProcess(
        python,
        helperArguments + QStringList{"--timeout", "20", "--", testsupport::kestruneExecutable()} +
            arguments,
        options);
    QVERIFY2(helper.finished, qPrintable(helper.error));
    QCOMPARE(helper.err, QByteArray());
    // This is the script's own status, 0 whichever way the program ended. The exit code or signal
    // of the program is in the JSON report and is checked further down.
    QCOMPARE(helper.status, 0);
    const QJsonObject report = QJsonDocument::fromJson(helper.out).object();
    QVERIFY(!report.isEmpty());

    QVERIFY(!report.value("timedOut").toBool());
    QVERIFY(report.value("prompted").toBool());
    // Echo is off by the time the prompt appears, so that nothing typed at once is shown.
    QVERIFY(report.value("echoOffAtPrompt").toBool());
    QVERIFY(report.value("echoOffWhenSent").toBool());
    QVERIFY(report.value("echoRestored").toBool());
    // toLatin1() gives back one byte per character, so the report has to hold one character for
    // each byte of the output. That matters for the en dash in noPassword: its three UTF-8 bytes
    // arrive as three characters and match the expected bytes again.
    QCOMPARE(report.value("terminal").toString().toLatin1(), expectedTerminal);
    compareOutput(report.value("stdout").toString().toLatin1(), expectedOut);
    if (expectedStatus < 0) {
        // Signal 2 is SIGINT. The program has to end by the signal itself, not by an exit with
        // some code. In the other branch the key must be present with a JSON null, as isNull() is
        // false for a value that is missing.
        QCOMPARE(report.value("signal").toInt(), 2);
    } else {
        QVERIFY(report.value("signal").isNull());
        QCOMPARE(report.value("exitCode").toInt(), expectedStatus);
    }
    if (extracted)
        compareTrees(filesBelow(path("out/site")), site.files);
    else
        QCOMPARE(entriesBelow(work->path()), (QStringList{"out/", "site.wpress"}));
}

// ---------------------------------------------------------------------------------------------

void TestCommandLineModes::aWrongPasswordIsRefusedBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("password");

    // Without compression only the padding tells a wrong password, and about one random key in
    // 256 gives a valid one: fixed IVs keep this archive the same on every run.
    const Options segments = optionsOf(Compression::None, "right");
    Site inSegments(segments);
    inSegments.metadata();
    for (const char *name : {"index.php", "style.css", "large.bin"}) {
        const QByteArray data = QByteArray(name) + " of the site\n";
        // Stores ciphertext made here, because the IV can be chosen that way; the plain data goes
        // along as the content of the entry. With random IVs the padding of an entry would now and
        // then look valid under the wrong key, and the row would fail once in a while.
        inSegments.stored(".", name, testwriter::encryptBuffer(data, "right", fixedIv), data);
    }
    QTest::newRow("in segments") << inSegments.writer.bytes() << "wrong";
    const QPair<const char *, Compression> kinds[] = {
        {"zlib", Compression::Zlib}, {"gzip", Compression::Gzip}, {"bzip2", Compression::Bzip2}};
    // With compression, a decrypted chunk also has to decompress, so a wrong key that happens to
    // leave valid padding is still found out. These rows therefore do without a fixed IV.
    for (const auto &kind : kinds) {
        Site site = smallSite(optionsOf(kind.second, "right"));
        site.file("wp-content", "large.bin", QByteArray(600000, 'x'));
        QTest::newRow(kind.first) << site.writer.bytes() << "wrong";
    }
    const Options zlib = optionsOf(Compression::Zlib, "right");
    // An empty file has no ciphertext to try a password on. index.php behind it has to be the one
    // that gives the wrong password away; stopping at the first file would let it through.
    Site emptyFirst(zlib);
    emptyFirst.metadata().file(".", "empty.txt", "").file(".", "index.php", "<?php\n");
    QTest::newRow("empty files are passed over") << emptyFirst.writer.bytes() << "wrong";
    // Up to three entries are tried: three damaged ones look like a wrong password.
    Site threeDamaged(zlib);
    threeDamaged.metadata();
    for (const char *name : {"one.php", "two.php", "three.php"})
        threeDamaged.stored(".", name, damagedEncrypted("<?php\n", zlib), "");
    // Good, but the fourth encrypted entry and so out of reach: after three failures the password
    // counts as wrong, even though it is the right one here. The next test shows the other side of
    // the limit, with one or two damaged entries.
    threeDamaged.file(".", "good.php", "<?php\n");
    QTest::newRow("three damaged entries with the right password")
        << threeDamaged.writer.bytes() << "right";
}

void TestCommandLineModes::aWrongPasswordIsRefusedBeforeAnythingIsWritten()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, password);
    write("x.wpress", archive);
    QVERIFY(QDir(work->path()).mkdir("out"));

    // All rows expect the same from here on: one message, no output, status 1 and an empty folder
    // out, which shows that the password was judged before the folder for the entries was made.
    const Run result = run({"-s", "x.wpress", "-d", "out", "-p", password});
    QVERIFY(result.finished);
    QCOMPARE(result.err, wrongPassword);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, 1);
    QCOMPARE(entriesBelow(work->path()), (QStringList{"out/", "x.wpress"}));
}

void TestCommandLineModes::damagedFirstEntriesWithTheRightPasswordStillExtract_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("expectedErr");
    QTest::addColumn<FileTree>("expectedFiles");

    const QByteArray good = "<?php echo 'still here';\n";
    const QByteArray segmentFailure = "Decryption finalization failed (damaged data)";
    // A failure inside a chunk wraps the message of the decryption itself, while content stored in
    // segments reports that message bare. The uncompressed row uses the short form, the two
    // compressed ones the long form.
    const QByteArray chunkFailure = "Chunk decryption failed: " + segmentFailure;
    {
        // The first entry fails with the right password, the second one decrypts. That single
        // success is enough for the password to be accepted, so first.php is reported as damaged
        // and skipped and the rest is extracted.
        const Options options = optionsOf(Compression::None, "right");
        Site site(options);
        site.metadata()
            .stored(".", "first.php", damagedEncrypted(good, options), "")
            .file(".", "second.php", good)
            .file("wp-content", "third.php", good);
        QTest::newRow("the first segment damaged")
            << site.writer.bytes() << skipped("first.php", segmentFailure) + notAll(1, 4)
            << site.files;
    }
    {
        const Options options = optionsOf(Compression::Zlib, "right");
        Site site(options);
        site.metadata()
            .stored(".", "first.php", damagedEncrypted(good, options), "")
            .file(".", "second.php", good)
            .file("wp-content", "third.php", good);
        QTest::newRow("the first chunk damaged")
            << site.writer.bytes() << skipped("first.php", chunkFailure) + notAll(1, 4)
            << site.files;
    }
    {
        // Two failures and then a success, the most that the limit of three tries allows. It works
        // out because the metadata does not use up a try: if it did, third.php would be the fourth
        // and the run would be refused.
        const Options options = optionsOf(Compression::Bzip2, "right");
        Site site(options);
        site.metadata()
            .stored(".", "first.php", damagedEncrypted(good, options), "")
            .stored("wp-content", "second.php", damagedEncrypted(good + "2", options), "")
            .file("wp-content", "third.php", good);
        QTest::newRow("two damaged entries, then a good one")
            << site.writer.bytes()
            << skipped("first.php", chunkFailure) + skipped("second.php", chunkFailure) +
                   notAll(2, 4)
            << site.files;
    }
}

void TestCommandLineModes::damagedFirstEntriesWithTheRightPasswordStillExtract()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, expectedErr);
    QFETCH(FileTree, expectedFiles);
    write("x.wpress", archive);
    QVERIFY(QDir(work->path()).mkdir("out"));

    const Run result = run({"-s", "x.wpress", "-d", "out", "-p", "right"});
    QVERIFY(result.finished);
    QCOMPARE(result.err, expectedErr);
    verifyProgressOutput(result.out, "File : x.wpress\nTo   : out/x\n",
                         "\nDone. Extracted to: out/x\n");
    // Between success and refusal: the closing line still says where the files went, but the
    // status is 2 because entries were skipped.
    QCOMPARE(result.status, 2);
    compareTrees(filesBelow(path("out/x")), expectedFiles);
}

// ---------------------------------------------------------------------------------------------

void TestCommandLineModes::oneJobAndFourJobsGiveTheSameRun_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<FileTree>("expectedFiles"); // of the extraction; empty when it fails
    QTest::addColumn<int>("extractionStatus");
    QTest::addColumn<int>("testStatus");

    // Builds a row for an undamaged tree, which both modes finish with status 0. Options come by
    // value, so the chunk size set here stays inside the call. The -p is given for unencrypted
    // trees as well and has no effect there.
    const auto treeRow = [](const char *row, Options options, int fileCount, quint32 seed) {
        options.chunkSize = 16 * 1024; // larger files span many chunks
        const Site site = siteTree(options, fileCount, seed);
        QTest::newRow(row) << site.writer.bytes() << QStringList{"-p", "secret"} << site.files << 0
                           << 0;
    };
    treeRow("a zlib site tree", optionsOf(Compression::Zlib), 80, 11u);
    treeRow("a bzip2 site tree", optionsOf(Compression::Bzip2), 30, 12u);
    treeRow("an encrypted gzip site tree", optionsOf(Compression::Gzip, "secret"), 40, 13u);
    treeRow("an encrypted site tree in segments", optionsOf(Compression::None, "secret"), 40, 14u);

    Options zlib = optionsOf(Compression::Zlib);
    zlib.chunkSize = 16 * 1024;
    // 100000 bytes are a little more than six times the chunk size of 16384, so a file with this
    // text spreads over several chunks that different threads may decode.
    const QByteArray text(100000, 't');
    // Sound entries alternate with different kinds of damage: an empty chunk, a zlib stream cut
    // after 40 bytes but framed correctly, a name that leaves the folder, a path written twice,
    // and good chunks followed by one that is no zlib at all. The last kind fails after part of
    // its content has been decoded, when other threads may already be busy with the next entry. Of
    // the two versions of same.php the later one has to win at any number of jobs.
    Site damaged(zlib);
    damaged.metadata()
        .file(".", "before.php", text)
        .stored(".", "zero.php", testwriter::chunk(QByteArray()), "")
        .stored(".", "cut.php", testwriter::chunk(testwriter::zlibStream(text).left(40)), "")
        .file("wp-content", "middle.php", text + "m")
        .stored(".", "../escaped.txt", testwriter::encodeContent(text, zlib), QByteArray())
        .file("wp-content", "same.php", "first version\n")
        .file("wp-content", "same.php", "second version\n")
        .stored("wp-content", "tail.bin",
                testwriter::encodeContent(text, zlib) + testwriter::chunk("not zlib"), "")
        .file("wp-content", "after.php", text + "a");
    // The same archive gives 2 for the extraction, which wrote what it could, and 1 for the test,
    // where content that does not decode is a failed test.
    QTest::newRow("a damaged zlib archive")
        << damaged.writer.bytes() << QStringList() << damaged.files << 2 << 1;

    // The entry foreign.php is encrypted with another password and not otherwise damaged. The row
    // leaves open how its failure is worded: the messages of one job are the measure for the other
    // runs, and all of them read the same archive.
    const Options encrypted = optionsOf(Compression::Zlib, "secret");
    Site damagedSecret(encrypted);
    damagedSecret.metadata()
        .stored(".", "first.php", damagedEncrypted(text, encrypted), "")
        .file(".", "second.php", text)
        .stored(".", "foreign.php",
                testwriter::encodeContent(text, optionsOf(Compression::Zlib, "other")), "")
        .file("wp-content", "last.php", text + "l");
    QTest::newRow("a damaged encrypted archive")
        << damagedSecret.writer.bytes() << QStringList{"-p", "secret"} << damagedSecret.files << 2
        << 1;

    // The damaged site again, now with an entry at the end whose content is missing. Here a break
    // in the walk outweighs the skipped entries: the status is 1 in both modes and the extraction
    // leaves no files, so the expected tree is empty.
    ArchiveWriter broken = damaged.writer;
    broken.addRaw(testwriter::entryHeader("big.bin", 1000000, "deep")).addRaw("a few bytes");
    QTest::newRow("a damaged archive whose walk breaks")
        << broken.bytes() << QStringList() << FileTree() << 1 << 1;
}

void TestCommandLineModes::oneJobAndFourJobsGiveTheSameRun()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, extraArguments);
    QFETCH(FileTree, expectedFiles);
    QFETCH(int, extractionStatus);
    QFETCH(int, testStatus);
    write("site.wpress", archive);

    for (const QString mode : {"-d", "-t"}) {
        const QStringList arguments = QStringList{"-s", "../site.wpress", mode} +
                                      (mode == "-d" ? QStringList{"out"} : QStringList()) +
                                      extraArguments;
        Run first;
        FileTree firstTree;
        // "1" has to come first, because that run is checked against the table and then kept as
        // the measure for the others. "default" stands for a command line without --jobs.
        for (const QString jobs : {"1", "4", "default"}) {
            // Gives each run a folder of its own, such as d1, t4 or ddefault, and starts it in
            // there. The paths on the command line are the same relative ones each time, so the
            // outputs can be compared directly without a folder name making them differ.
            const QString folder = mode.mid(1) + jobs;
            QVERIFY(QDir(work->path()).mkpath(folder + "/out"));
            const Run result =
                run(arguments + (jobs == "default" ? QStringList() : QStringList{"--jobs", jobs}),
                    QByteArray(), folder);
            QVERIFY(result.finished);
            const FileTree tree = filesBelow(path(folder + "/out/site"));
            if (jobs == "1") {
                QCOMPARE(result.status, mode == "-d" ? extractionStatus : testStatus);
                if (mode == "-d")
                    compareTrees(tree, expectedFiles);
                else
                    QCOMPARE(entriesBelow(path(folder)), QStringList{"out/"});
                // A failed extraction has to remove what it had already written, so the folder
                // looks the same as after a test: out and nothing below it.
                if (mode == "-d" && extractionStatus == 1)
                    QCOMPARE(entriesBelow(path(folder)), QStringList{"out/"});
                // The entry ../escaped.txt, taken literally, would land beside out/site and so
                // inside this folder, where the search finds it at any depth.
                QCOMPARE(entriesBelow(path(folder)).filter("escaped"), QStringList());
                first = result;
                firstTree = tree;
                continue;
            }
            const QByteArray context = (mode + " --jobs " + jobs).toUtf8();
            // Standard error has to match in full, so the messages of several threads must come
            // out in the order of the entries. Standard output is compared just as strictly, the
            // redraws of the progress bar included.
            QVERIFY2(result.err == first.err, context + ":\n" + result.err);
            QVERIFY2(result.out == first.out, context);
            QCOMPARE(result.status, first.status);
            QVERIFY2(tree == firstTree, context);
        }
    }
}

// ---------------------------------------------------------------------------------------------

void TestCommandLineModes::misusedOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expectedErr");

    const QStringList extract = {"-s", "site.wpress", "-d", "out"};
    // The message repeats the value exactly as it was given, so each row can append its own. The
    // rows 0 and 1025 lie just outside the allowed range on either side.
    const QByteArray jobs = "Error: --jobs takes a number from 1 to 1024, not ";
    QTest::newRow("--jobs 0") << extract + QStringList{"--jobs", "0"} << jobs + "0\n";
    QTest::newRow("--jobs x") << extract + QStringList{"--jobs", "x"} << jobs + "x\n";
    // The -1 has to be taken as the value of -j and not as another option, otherwise the message
    // would be a different one.
    QTest::newRow("-j -1") << extract + QStringList{"-j", "-1"} << jobs + "-1\n";
    QTest::newRow("--jobs 1025") << extract + QStringList{"--jobs", "1025"} << jobs + "1025\n";
    // The value has to be a number as a whole: "2x" is not read as 2. It is also checked for a
    // plain listing, which has nothing to decode.
    QTest::newRow("--jobs 2x with a listing")
        << QStringList{"-l", "site.wpress", "--jobs", "2x"} << jobs + "2x\n";
    const QByteArray streamSize = "Error: --stream-size takes a number of bytes above 0, not ";
    QTest::newRow("--stream-size 0")
        << extract + QStringList{"--stream-size", "0"} << streamSize + "0\n";
    QTest::newRow("--stream-size -5")
        << extract + QStringList{"--stream-size=-5"} << streamSize + "-5\n";
    QTest::newRow("--stream-size with a unit")
        << extract + QStringList{"--stream-size", "10M"} << streamSize + "10M\n";
    // Digits are all that is accepted. The rows "+10" and " 10" hold a number above 0 that a
    // lenient conversion would take, and they are refused like "10M".
    QTest::newRow("--stream-size with a sign")
        << extract + QStringList{"--stream-size", "+10"} << streamSize + "+10\n";
    QTest::newRow("--stream-size with a space")
        << extract + QStringList{"--stream-size", " 10"} << streamSize + " 10\n";
    // This is 2 to the power of 63, one more than the largest signed 64-bit number. It has to be
    // refused, not wrapped around into a negative size or cut down to the maximum.
    QTest::newRow("--stream-size past what a size can be")
        << QStringList{"-t", "site.wpress", "--stream-size", "9223372036854775808"}
        << streamSize + "9223372036854775808\n";
    QTest::newRow("--progress with a style it does not know")
        << extract + QStringList{"--progress=fast"}
        << QByteArray("Error: --progress takes bar, full or none, not fast\n");
    QTest::newRow("--list and --test together")
        << QStringList{"-l", "-t", "site.wpress"}
        << QByteArray("Error: --list and --test cannot be used together\n");
    QTest::newRow("--list without a source")
        << QStringList{"--list", "-d", "out"}
        << QByteArray("Error: --list and --test need a backup file (-s FILE or FILE)\n");
    QTest::newRow("--test without a source")
        << QStringList{"--test"}
        << QByteArray("Error: --list and --test need a backup file (-s FILE or FILE)\n");
    // Named as given: -l --json alone is a listing.
    QTest::newRow("--rescue with --list")
        << QStringList{"-l", "--rescue", "site.wpress"}
        << QByteArray("Error: --rescue cannot be used with --list\n");
    QTest::newRow("--rescue and --json with --list")
        << QStringList{"-l", "--rescue", "--json", "site.wpress"}
        << QByteArray("Error: --rescue and --json cannot be used with --list\n");
    QTest::newRow("--sizes with --test") << QStringList{"-t", "--sizes", "site.wpress"}
                                         << QByteArray("Error: --sizes goes with --list\n");
    QTest::newRow("--sizes with an extraction")
        << extract + QStringList{"--sizes"} << QByteArray("Error: --sizes goes with --list\n");
}

void TestCommandLineModes::misusedOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expectedErr);
    // A sound archive that needs no password, so that the options are the only possible reason for
    // a refusal. Each row expects status 1, nothing on standard output and an empty folder out,
    // which means that the options are checked before any work starts.
    write("site.wpress", smallSite(Options()).writer.bytes());
    QVERIFY(QDir(work->path()).mkdir("out"));

    const Run result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.err, expectedErr);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, 1);
    QCOMPARE(entriesBelow(work->path()), (QStringList{"out/", "site.wpress"}));
}

void TestCommandLineModes::theHelpDescribesTheNewOptions()
{
    const Run result = run({"--help"});
    QVERIFY(result.finished);
    QCOMPARE(result.status, 0);
    // The parser wraps long descriptions; compare the words.
    const QString text = QString::fromUtf8(result.out).simplified();
    // Each text joins the option's names with its description, so a changed short name is noticed
    // as well as a changed sentence. The last one is put together from two adjacent literals and
    // forms one element of the list.
    const char *const lines[] = {
        "--password-stdin Read the password from the first line of standard input",
        "-l, --list List the entries of the backup without extracting it",
        "-t, --test Decode every entry of the backup without writing anything",
        ("-j, --jobs <N> Threads that decode compressed and encrypted content (default: one per "
         "core; 1 decodes on one thread)"),
    };
    for (const char *line : lines)
        QVERIFY2(text.contains(QLatin1String(line)), line);
}

// Provides main() with a QCoreApplication, so the tests run without a display. The include below
// is needed because the class with Q_OBJECT is defined in this source file: the code moc generates
// for it has to be compiled here, where the class is known, and it has to come after the class.
QTEST_GUILESS_MAIN(TestCommandLineModes)
#include "tst_commandlinemodes.moc"
