// A test run that counts: every chosen entry's stored size and the size it decodes to, in archive
// order, on one thread and on many, whatever the codec.

#include "archive/run/extractionsession.h"
#include "tests/support/archivewriter.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;

// Options is a column type in the data table, and QFETCH can only take it out of the table if the
// meta-type system knows it.
Q_DECLARE_METATYPE(Options)

namespace {
// stored is the length of the encoded content in the archive, and size is what it decodes to.
struct Expected
{
    QByteArray storedPath;
    qint64 stored;
    qint64 size;
};

// The same seed gives the same bytes on each run. Random bytes hardly compress, so the encoded
// content stays long.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Joined into one text, the paths, both sizes and their order are compared at once, and a mismatch
// prints readable rows.
QString describe(const QVector<EntrySize> &sizes)
{
    QStringList rows;
    for (const EntrySize &entry : sizes)
        rows << QStringLiteral("%1 %2 %3")
                    .arg(QString::fromUtf8(entry.storedPath))
                    .arg(entry.stored)
                    .arg(entry.size);
    return rows.join(QLatin1Char('\n'));
}
} // namespace

// Each test writes an archive with ArchiveWriter, runs a session over it in test mode with size
// counting on, and checks the sizes in the outcome. The work goes through the two test overloads,
// the first of which only fills in a request for the second.
class TestEntrySizes : public QObject
{
    Q_OBJECT

private slots:
    void everyEntryWithItsDecodedSize_data();
    void everyEntryWithItsDecodedSize();
    void anEntryThatFailsHasNoSize_data();
    void anEntryThatFailsHasNoSize();
    void onlyTheChosenEntriesAreCounted();
    void aPlainArchiveIsSizedFromItsHeaders();

private:
    QString writeArchive(const ArchiveWriter &writer, bool withEndMarker = true);
    RunOutcome test(const QString &source, int jobs, const EntrySelection &selection = {},
                    const QString &password = QString());
    RunOutcome test(ExtractionSession::Request request);

    QTemporaryDir dir;
    // It numbers the archive files. All rows run on the same object and share one folder, so the
    // count keeps a later archive from overwriting an earlier one.
    int archives = 0;
};

// The result is the path of the new archive, or an empty string if it could not be written.
QString TestEntrySizes::writeArchive(const ArchiveWriter &writer, bool withEndMarker)
{
    QString path = dir.filePath(QStringLiteral("site%1.wpress").arg(++archives));
    if (!writer.writeTo(path, withEndMarker))
        return QString();
    return path;
}

RunOutcome TestEntrySizes::test(const QString &source, int jobs, const EntrySelection &selection,
                                const QString &password)
{
    ExtractionSession::Request request;
    request.mode = RunMode::Test;
    request.source = source;
    request.password = password;
    request.jobs = jobs;
    request.selection = selection;
    return test(request);
}

// The mode and the counting are set here whatever the caller's request says, so a caller only
// fills in what its case needs.
RunOutcome TestEntrySizes::test(ExtractionSession::Request request)
{
    request.mode = RunMode::Test;
    request.countSizes = true;
    ExtractionSession session(request);
    return session.run();
}

void TestEntrySizes::everyEntryWithItsDecodedSize_data()
{
    QTest::addColumn<Options>("options");
    QTest::addColumn<int>("jobs");

    const struct
    {
        const char *name;
        Compression compression;
        const char *password;
    } kinds[] = {
        {"plain", Compression::None, ""},
        {"zlib", Compression::Zlib, ""},
        {"gzip", Compression::Gzip, ""},
        {"bzip2", Compression::Bzip2, ""},
        {"encrypted", Compression::None, "secret"},
        {"encrypted bzip2", Compression::Bzip2, "secret"},
    };
    // Six kinds with two thread counts each give twelve rows. An empty password stands for no
    // encryption.
    for (const auto &kind : kinds) {
        Options options;
        options.compression = kind.compression;
        options.password = QString::fromLatin1(kind.password);
        options.chunkSize = 100000; // the large entry spans many chunks, hence many jobs
        for (const int jobs : {1, 4})
            QTest::addRow("a %s archive on %d thread(s)", kind.name, jobs) << options << jobs;
    }
}

void TestEntrySizes::everyEntryWithItsDecodedSize()
{
    QFETCH(Options, options);
    QFETCH(int, jobs);
    QVERIFY(dir.isValid());

    // The noise half barely shrinks and the repeated half shrinks to almost nothing, so compressed
    // chunks vary widely in stored length although they decode to similar amounts.
    const QByteArray large = noise(1500000, 7) + QByteArray(1500000, 'z');
    ArchiveWriter writer(options);
    writer.addMetadata()
        .addFile(".", "index.php", "<?php\n")
        .addFile("wp-content", "empty.txt", QByteArray())
        .addFile("wp-content/uploads", "large.bin", large)
        .addFile("", "small.txt", QByteArray(3000, 's'));
    // A "." prefix stays in the stored path, while an empty prefix adds nothing, not even a slash.
    // The metadata is stored unencoded under every codec, so both of its sizes are equal.
    const QVector<Expected> expected{
        {"package.json", testwriter::packageJson(options).size(),
         testwriter::packageJson(options).size()},
        {"./index.php", testwriter::encodeContent("<?php\n", options).size(), 6},
        {"wp-content/empty.txt", testwriter::encodeContent(QByteArray(), options).size(), 0},
        {"wp-content/uploads/large.bin", testwriter::encodeContent(large, options).size(),
         large.size()},
        {"small.txt", testwriter::encodeContent(QByteArray(3000, 's'), options).size(), 3000},
    };
    const RunOutcome outcome = test(writeArchive(writer), jobs, {}, options.password);
    QVERIFY(outcome.succeeded());
    QVector<EntrySize> want;
    for (const Expected &entry : expected)
        want.append({entry.storedPath, entry.stored, entry.size});
    QCOMPARE(describe(outcome.sizes), describe(want));
}

void TestEntrySizes::anEntryThatFailsHasNoSize_data()
{
    QTest::addColumn<int>("jobs");
    QTest::newRow("on one thread") << 1;
    QTest::newRow("on many threads") << 4;
}

void TestEntrySizes::anEntryThatFailsHasNoSize()
{
    QFETCH(int, jobs);
    Options options;
    options.compression = Compression::Zlib;
    // The damage hits the checksum that closes a zlib stream. The data itself decodes, and the
    // failure comes only at the very end, after 5000 bytes have been counted.
    QByteArray broken = testwriter::chunk(testwriter::zlibStream(QByteArray(5000, 'b')));
    broken[broken.size() - 3] = char(broken.at(broken.size() - 3) ^ 0x55);
    ArchiveWriter writer(options);
    writer.addMetadata()
        .addFile("", "before.txt", "alpha")
        .addStored("", "broken.txt", broken)
        .addFile("", "after.txt", QByteArray(2000, 'a'));
    const RunOutcome outcome = test(writeArchive(writer), jobs);
    QCOMPARE(outcome.walk.skipped.size(), 1);
    // The failed entry keeps its row, so the list still lines up with the archive: package.json,
    // before, broken, after. Its stored length is known from the header, and -1 marks the missing
    // decoded size.
    QCOMPARE(outcome.sizes.size(), 4);
    QCOMPARE(outcome.sizes.at(1).size, qint64(5));
    QCOMPARE(outcome.sizes.at(2).storedPath, QByteArray("broken.txt"));
    QCOMPARE(outcome.sizes.at(2).stored, qint64(broken.size()));
    QCOMPARE(outcome.sizes.at(2).size, qint64(-1));
    QCOMPARE(outcome.sizes.at(3).size, qint64(2000));
}

void TestEntrySizes::onlyTheChosenEntriesAreCounted()
{
    Options options;
    options.compression = Compression::Bzip2;
    ArchiveWriter writer(options);
    writer.addMetadata()
        .addFile("a", "one.txt", "1")
        .addFile("b", "two.txt", "22")
        .addFile("a", "three.txt", "333");
    const RunOutcome outcome =
        test(writeArchive(writer), 2, EntrySelection({"a"}, {"a/three.txt"}));
    QVERIFY(outcome.succeeded());
    QCOMPARE(outcome.sizes.size(), 1);
    QCOMPARE(outcome.sizes.at(0).storedPath, QByteArray("a/one.txt"));
    QCOMPARE(outcome.sizes.at(0).size, qint64(1));
}

// A listing of sizes (places unchecked) reads no content of a plain archive: what it stores is what
// it holds. A test that checks places still reads it all. The large entry is a hole in the file.
void TestEntrySizes::aPlainArchiveIsSizedFromItsHeaders()
{
    // 64 shifted left by 20 bits is 67,108,864 bytes, which is 64 megabytes.
    constexpr qint64 holeSize = qint64(64) << 20;
    ArchiveWriter writer;
    writer.addMetadata().addFile("", "small.txt", "abc");
    // The archive ends right after the hole's header, without the end marker, because the content
    // and the marker are appended by hand below.
    const QString path = writeArchive(
        writer.addRaw(testwriter::entryHeader("hole.bin", holeSize, "wp-content")), false);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Growing the file supplies the content without writing it; the new bytes read as zeros. The
    // marker must then go at the new end, after the whole hole.
    QVERIFY(file.resize(file.size() + holeSize));
    QVERIFY(file.seek(file.size()));
    QVERIFY(file.write(testwriter::endMarker()) == testwriter::endMarker().size());
    file.close();

    for (const bool checkPlaces : {false, true}) {
        ExtractionSession::Request request;
        request.source = path;
        request.jobs = 4;
        request.checkPlaces = checkPlaces;
        // A full pass over the hole takes at least 64 reads and a pass over the headers only a
        // few, so the limits of 64 and 16 leave room for small changes in how reads are grouped.
        int reads = 0;
        request.afterEachRead = [&reads] { ++reads; };
        const RunOutcome outcome = test(request);
        QVERIFY(outcome.succeeded());
        // The three entries are package.json, small.txt and the hole, and their sizes are the same
        // whether or not the content was read.
        QCOMPARE(outcome.walk.entries, 3);
        QCOMPARE(outcome.sizes.size(), 3);
        QCOMPARE(outcome.sizes.at(1).size, qint64(3));
        QCOMPARE(outcome.sizes.at(2).storedPath, QByteArray("wp-content/hole.bin"));
        QCOMPARE(outcome.sizes.at(2).stored, holeSize);
        QCOMPARE(outcome.sizes.at(2).size, holeSize);
        // Reading the hole takes one read per megabyte.
        if (checkPlaces)
            QVERIFY2(reads >= 64, qPrintable(QString::number(reads)));
        else
            QVERIFY2(reads < 16, qPrintable(QString::number(reads)));
    }
}

// These tests need no windows, so a core application is enough and no display is required.
QTEST_GUILESS_MAIN(TestEntrySizes)
#include "tst_entrysizes.moc"
