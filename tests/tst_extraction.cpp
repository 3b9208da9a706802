// The extraction loop: the walk's failures with their exact messages, the tree it leaves on disk,
// and archives of every content encoding extracted byte for byte.

#include "archive/output/outputtarget.h"
#include "archive/read/backupfile.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"
#include "tests/support/walks.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace testwriter;

// Compression is a column type in a data table, which QFETCH can only read back if it is known to
// the meta-type system.
Q_DECLARE_METATYPE(Compression)

using namespace fixtures;

namespace {
// The tests compare complete lists of messages, so these texts must match the reader's wording to
// the letter.
const QString HeaderFailed =
    QStringLiteral("Failed to read file header. The backup file might be corrupted or truncated.");
const QString UnexpectedEnd = QStringLiteral("Unexpected end of backup file archive.");
const QString Finalization = QStringLiteral("Decryption finalization failed (wrong password?)");
// A fixed IV keeps the wrong-password fixtures the same from run to run.
const QByteArray Iv = "0123456789abcdef";

// This message names the entry without its prefix: big.bin stored under late/folder is reported as
// big.bin.
QString truncatedContent(const QString &name)
{
    return QStringLiteral(
               "Fatal: Failed to read content data for file: %1. Archive might be truncated.")
        .arg(name);
}
QString cannotCreate(const QString &path, const QString &cause = QStringLiteral("Permissions?"))
{
    return QStringLiteral("Error: Failed to create output file: %1 (%2). Skipping.")
        .arg(path, cause);
}
QString refused(const QString &storedPath)
{
    return QStringLiteral("Refused to write outside the output folder: %1. Skipping.")
        .arg(storedPath);
}
// Both paths keep the spelling they were built with, so d//same is reported with its double slash
// even though it is the same file as d/same.
QString replaced(const QString &storedPath, const QString &outputPath)
{
    return QStringLiteral("Warning: %1 replaces an earlier entry written to the same file (%2).")
        .arg(storedPath, outputPath);
}
// Passing both values to one arg call replaces the markers in a single pass. Chained calls would
// also replace a %2 that came in with the name, and one of the entries below is called "bad %2
// %1.txt".
QString processingFailed(const QString &name, const QString &reason)
{
    return QStringLiteral("Error processing file '%1': %2. Skipping.").arg(name, reason);
}

// The folders ("path/") and files ("path=content") below root, sorted.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    // Hidden and system entries are listed too, so a stray temporary file left behind by the
    // extraction would show up.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            entries << relative + QLatin1Char('/');
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            // Bytes that are not valid UTF-8 turn into replacement characters here. Two different
            // binary files could therefore look alike, so tests with binary content compare the
            // bytes as well.
            entries << relative + QLatin1Char('=') + QString::fromUtf8(file.readAll());
        }
    }
    // The directory iterator promises no order, so sorting is what makes the lists comparable.
    // Expected trees have to be written in the same sorted order.
    entries.sort();
    return entries;
}

QByteArray compress(const QByteArray &data, Compression compression)
{
    switch (compression) {
    case Compression::Zlib:
        return zlibStream(data);
    case Compression::Gzip:
        // In zlib, a window setting of 31 means the largest window, 15, plus 16 for a gzip wrapper
        // instead of the zlib one.
        return zlibStream(data, 31);
    case Compression::Bzip2:
        return bzip2Stream(data);
    case Compression::None:
        break;
    }
    return data;
}

// As encodeContent, but every encrypted buffer has the same IV, so a wrong key always meets the
// same padding.
QByteArray encodeWithFixedIv(const QByteArray &data, Compression compression,
                             const QString &password, int pieceLength = 100000)
{
    // Uncompressed content is encrypted in segments laid end to end without a chunk frame.
    // Compressed content is cut into pieces, and each is compressed, then encrypted, then framed.
    // With the default length 700000 bytes give seven pieces. Empty data gives empty output.
    QByteArray out;
    if (compression == Compression::None) {
        for (int offset = 0; offset < data.size(); offset += SegmentPlainLength)
            out += encryptBuffer(data.mid(offset, SegmentPlainLength), password, Iv);
        return out;
    }
    for (int offset = 0; offset < data.size(); offset += pieceLength)
        out += chunk(
            encryptBuffer(compress(data.mid(offset, pieceLength), compression), password, Iv));
    return out;
}

// What extract hands back: the walk's own result and each error it reported, in order. The result
// can be true although there are errors, since a skipped entry does not end the walk.
struct Run
{
    bool result = false;
    QStringList errors;
    bool logsPaired = true; // every error came right after its time-stamped log line
};
} // namespace

// Most tests build an archive in memory, run it through extract and compare the result, the
// messages and a snapshot of the folder tree. Tests that need another target, a relative
// destination or a test run open a BackupFile themselves. The two temporary folders hold the state
// between these steps.
class TestExtraction : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test row. Tests that extract several times also call it
    // themselves, to start again with an empty destination; assigning new folders removes the old
    // ones with their files.
    void init();
    void cleanup();

    void walk_data();
    void walk();
    void everyCutOfAnArchiveBreaksTheWalk();
    void encodedArchivesExtractByteForByte_data();
    void encodedArchivesExtractByteForByte();
    void metadataFilesAreWrittenAsStored();
    void badChunkFailsOnlyItsEntry();
    void wrongPasswordFailsEachEncryptedEntry();
    void emptyPasswordDecodesAsIfNotEncrypted();
    void optionsAlreadySetAreKept();
    void fullDiskStopsTheWalk();
    void relativeDestination();
    void testAllDecodesWithoutWriting();
    void writtenCountsOutputsKeptWhole();

private:
    Run extract(const QByteArray &archive, const QString &password = QString(),
                const std::function<void(BackupFile &)> &prepare = {}, int jobs = 1);
    QString outPath() const { return base->filePath(QStringLiteral("out")); }

    // The archive is kept apart from the destination, so that a snapshot of base shows only what
    // the extraction made.
    std::unique_ptr<QTemporaryDir> archives;
    // A snapshot of base also sees beside "out", so a file that escaped from the destination by
    // one level would be noticed.
    std::unique_ptr<QTemporaryDir> base; // holds only the destination "out"
};

void TestExtraction::init()
{
    archives = std::make_unique<QTemporaryDir>();
    base = std::make_unique<QTemporaryDir>();
    QVERIFY(archives->isValid() && base->isValid());
    // The destination has to exist before the walk, and the expected trees therefore begin with
    // "out/" even when nothing was extracted.
    QVERIFY(QDir().mkdir(outPath()));
}

void TestExtraction::cleanup()
{
    archives.reset();
    base.reset();
}

// Writes the archive to disk, opens it, lets the caller prepare the reader, and walks it while
// recording messages. It returns a value, and QVERIFY can only be used in a function returning
// nothing, so a broken setup aborts the program instead.
Run TestExtraction::extract(const QByteArray &archive, const QString &password,
                            const std::function<void(BackupFile &)> &prepare, int jobs)
{
    const QString path = archives->filePath(QStringLiteral("archive.wpress"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size())
        qFatal("cannot write the archive");
    // Closing flushes the buffered bytes, so the reader opened next sees the whole archive.
    file.close();

    Run run;
    BackupFile backup(path, password);
    if (!backup.open())
        qFatal("cannot open the archive");
    // This runs after the archive is open and before the signals are connected, so messages caused
    // by the preparation itself are not recorded.
    if (prepare)
        prepare(backup);
    QString pendingLog;
    // A log line is held until its error arrives. If another line comes first, the held one had no
    // error of its own, and the pairing is broken.
    connect(&backup, &BackupFile::logMessage, this, [&](const QString &line) {
        if (!pendingLog.isEmpty())
            run.logsPaired = false;
        pendingLog = line;
    });
    connect(&backup, &BackupFile::error, this, [&](const QString &message) {
        // The log line is the message behind a bracketed time stamp, so it must begin with "[" and
        // end with "] " and the same message. An error without a preceding log line fails both
        // tests, as the held text is then empty.
        if (!pendingLog.endsWith(QStringLiteral("] ") + message) || !pendingLog.startsWith('['))
            run.logsPaired = false;
        pendingLog.clear();
        run.errors << message;
    });
    run.result = extractAll(backup, QDir(outPath()), walkOn(jobs));
    // A line still held after the walk was logged without an error to follow it.
    if (!pendingLog.isEmpty())
        run.logsPaired = false;
    return run;
}

void TestExtraction::walk_data()
{
    // OUT stands for the destination's path text in messages; the tree is what exists in the
    // folder that holds the destination "out".
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("tree");

    const QStringList nothing{"out/"};
    // It has no end marker, so a row can append a damaged entry, or nothing at all, right after
    // one good entry.
    const QByteArray first = ArchiveWriter().addFile("", "first.txt", "first").bytes(false);

    QTest::newRow("a zero-byte archive") << QByteArray() << true << QStringList() << nothing;
    QTest::newRow("the end-of-file marker alone")
        << endMarker() << true << QStringList() << nothing;
    QTest::newRow("prefixes . and empty write directly under the destination")
        << ArchiveWriter().addFile(".", "dot.txt", "dot").addFile("", "none.txt", "none").bytes()
        << true << QStringList() << QStringList{"out/", "out/dot.txt=dot", "out/none.txt=none"};
    QTest::newRow("three missing folder levels are created")
        << ArchiveWriter().addFile("wp-content/uploads/2024", "a.jpg", "jpeg").bytes() << true
        << QStringList()
        << QStringList{"out/", "out/wp-content/", "out/wp-content/uploads/",
                       "out/wp-content/uploads/2024/", "out/wp-content/uploads/2024/a.jpg=jpeg"};
    QTest::newRow("an entry of size 0 gives an empty file")
        << ArchiveWriter().addFile("", "empty", "").addFile("", "after", "after").bytes() << true
        << QStringList() << QStringList{"out/", "out/after=after", "out/empty="};
    // The second content is shorter than the first, so the file must be cut to its new length;
    // otherwise a tail of the first would remain.
    QTest::newRow("the second of two same entries overwrites the first, and says so")
        << ArchiveWriter()
               .addFile("d", "same", "first, longer")
               .addFile("d", "same", "second")
               .bytes()
        << true << QStringList{replaced("d/same", "OUT/d/same")}
        << QStringList{"out/", "out/d/", "out/d/same=second"};
    // The prefix "late" is missing from the tree: a header that cannot be read is given up before
    // any folder is made.
    QTest::newRow("a size field that is not a number ends the walk")
        << first + entryHeader("bad", "12a", "late") + "content" + endMarker() << false
        << QStringList{HeaderFailed} << QStringList{"out/", "out/first.txt=first"};
    QTest::newRow("a negative size ends the walk")
        << first + entryHeader("bad", "-5", "") + endMarker() << false << QStringList{HeaderFailed}
        << QStringList{"out/", "out/first.txt=first"};
    // The header is cut to 2000 bytes, less than a full block, so there is nothing whole to parse.
    QTest::newRow("an incomplete header block ends the walk")
        << first + entryHeader("cut", 1, "").left(2000) << false << QStringList{HeaderFailed}
        << QStringList{"out/", "out/first.txt=first"};
    // Here the header is valid, so the entry's folders are made before its content is found to be
    // short. The file itself is not created.
    QTest::newRow("content running past the end of the archive")
        << first + entryHeader("big.bin", 100000, "late/folder") + QByteArray(5000, 'x') +
               endMarker()
        << false << QStringList{truncatedContent("big.bin")}
        << QStringList{"out/", "out/first.txt=first", "out/late/", "out/late/folder/"};
    QTest::newRow("the end of the file after a complete entry, without the marker")
        << first << false << QStringList{UnexpectedEnd}
        << QStringList{"out/", "out/first.txt=first"};
    QTest::newRow("a block of zero bytes in the middle ends the walk successfully")
        << first + endMarker() + ArchiveWriter().addFile("", "later.txt", "later").bytes() << true
        << QStringList() << QStringList{"out/", "out/first.txt=first"};
    // A refused entry still has its 10000 bytes passed over, or the next header would be read from
    // the middle of them.
    QTest::newRow("an entry whose prefix leads out is skipped")
        << ArchiveWriter()
               .addFile("../escape", "x.txt", QByteArray(10000, 'e'))
               .addFile("", "next.txt", "next")
               .bytes()
        << true << QStringList{refused("../escape/x.txt")}
        << QStringList{"out/", "out/next.txt=next"};
    // Refusal depends on where the joined path ends up, not on the prefix alone. A sibling such as
    // out2 is outside too, although its name begins like that of the destination.
    QTest::newRow("an entry whose name leads into a sibling folder is skipped")
        << ArchiveWriter()
               .addFile("", "../out2/x.txt", "sibling")
               .addFile("a/b", "../../../x.txt", "up")
               .addFile("", "next.txt", "next")
               .bytes()
        << true << QStringList{refused("../out2/x.txt"), refused("a/b/../../../x.txt")}
        << QStringList{"out/", "out/next.txt=next"};
    // Only a prefix makes folders. A slash inside a name does not, so such an entry needs a folder
    // that is already there, as the next row shows.
    QTest::newRow("a name with a slash into a folder that does not exist")
        << ArchiveWriter().addFile("", "sub/x.txt", "x").addFile("", "next.txt", "next").bytes()
        << true << QStringList{cannotCreate("OUT/sub/x.txt", "no such folder")}
        << QStringList{"out/", "out/next.txt=next"};
    QTest::newRow("a name with a slash into a folder made by an earlier entry")
        << ArchiveWriter().addFile("sub", "a.txt", "a").addFile("", "sub/x.txt", "x").bytes()
        << true << QStringList()
        << QStringList{"out/", "out/sub/", "out/sub/a.txt=a", "out/sub/x.txt=x"};
    QTest::newRow("an output path that is a folder")
        << ArchiveWriter()
               .addFile("docs", "a.txt", "a")
               .addFile("", "docs", "d")
               .addFile("", "next.txt", "next")
               .bytes()
        << true << QStringList{cannotCreate("OUT/docs", "a folder is in the way")}
        << QStringList{"out/", "out/docs/", "out/docs/a.txt=a", "out/next.txt=next"};
    QTest::newRow("content is read before the output file, so a cut-off entry is fatal")
        << first + entryHeader("../x", 100000, "") + QByteArray(10, 'x') << false
        << QStringList{truncatedContent("../x")} << QStringList{"out/", "out/first.txt=first"};
    // The last message comes from the missing end marker. It follows the two skips because they
    // did not stop the walk.
    QTest::newRow("skips and failures in the order they happen")
        << ArchiveWriter()
               .addFile("..", "up.txt", "up")
               .addFile("", "ok.txt", "ok")
               .addFile("", "missing/x", "x")
               .bytes(false)
        << false
        << QStringList{refused("../up.txt"), cannotCreate("OUT/missing/x", "no such folder"),
                       UnexpectedEnd}
        << QStringList{"out/", "out/ok.txt=ok"};

    Options zlib;
    zlib.compression = Compression::Zlib;
    QByteArray damaged = encodeContent(QByteArray(5000, 'd'), zlib);
    // A zlib header is two bytes whose combined value must be a multiple of 31. Flipping this bit
    // changes the value by 64, which is not such a multiple, so the header check is certain to
    // fail.
    damaged[5] = char(damaged[5] ^ 0x40); // second byte of the zlib header
    Options smallChunks = zlib;
    smallChunks.chunkSize = 20000;
    // The large entry is split into many chunks, so with several threads its decoding may still be
    // going on when the small entries for the same file come up. The last entry in the archive
    // must win all the same, and each replacement must be reported.
    QTest::newRow("a large entry overwritten by a small one under another spelling of its path")
        << ArchiveWriter(smallChunks)
               .addMetadata()
               .addFile("d", "same", noise(3000000, 14))
               .addFile("d/./", "same", "second")
               .addFile("", "d//same", "third")
               .addFile("", "d//same", "fourth")
               .bytes()
        << true
        << QStringList{replaced("d/.//same", "OUT/d/.//same"), replaced("d//same", "OUT/d//same"),
                       replaced("d//same", "OUT/d//same")}
        << QStringList{"out/", "out/d/", "out/d/same=fourth",
                       "out/package.json=" + QString::fromUtf8(packageJson(smallChunks))};
    // The failed decode may be discovered on a worker thread, while refusals and creation failures
    // are found by the walk. The messages must nevertheless come out in the archive's order, and
    // bad.txt remains as an empty file.
    QTest::newRow("failures of entries and of the walk reported in archive order")
        << ArchiveWriter(zlib)
                   .addMetadata()
                   .addStored("", "bad.txt", damaged)
                   .addFile("", "good.txt", "good")
                   .addFile("..", "up.txt", "up")
                   .addFile("", "missing/x", "x")
                   .addFile("", "good2.txt", "good2")
                   .bytes(false) +
               entryHeader("cut.txt", 1000, "") + "abc"
        << false
        << QStringList{processingFailed("bad.txt",
                                        "zlib inflate failed: -3 (incorrect header check)"),
                       refused("../up.txt"), cannotCreate("OUT/missing/x", "no such folder"),
                       truncatedContent("cut.txt")}
        << QStringList{"out/", "out/bad.txt=", "out/good.txt=good", "out/good2.txt=good2",
                       "out/package.json=" + QString::fromUtf8(packageJson(zlib))};
}

void TestExtraction::walk()
{
    QFETCH(QByteArray, archive);
    QFETCH(bool, result);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, tree);

    // Decoding on worker threads must not change what the walk reports or leaves behind.
    for (const int jobs : {1, 4}) {
        // Qt Test prepared the folders once for this row, so the second thread count needs fresh
        // ones. Otherwise files from the first pass would be found in the way.
        init();
        const Run run = extract(archive, QString(), {}, jobs);
        QStringList expected = errors;
        // The temporary path changes with each init, so OUT is filled in on a copy for each pass.
        // The replacement is case-sensitive and leaves words such as "output" alone.
        expected.replaceInStrings(QStringLiteral("OUT"), QDir(outPath()).path());
        QCOMPARE(run.errors, expected);
        QVERIFY(run.logsPaired);
        QCOMPARE(run.result, result);
        // The snapshot starts one level above the destination, so that anything written beside it
        // counts as a difference.
        QCOMPARE(snapshot(base->path()), tree);
    }
}

// Cuts the archive at many lengths and works out from the entry offsets which message and which
// files each cut must give. Entries that end before the cut are extracted whole, the one it hits
// is not, and the walk has to fail with exactly one error.
void TestExtraction::everyCutOfAnArchiveBreaksTheWalk()
{
    Options options;
    options.compression = Compression::Bzip2;
    options.chunkSize = 1000;
    struct Entry
    {
        QString name;
        QByteArray data;
        qint64 header = 0; // offsets in the archive
        qint64 content = 0;
        qint64 end = 0;
    };
    QVector<Entry> entries{{"package.json", packageJson(options)},
                           {"a.txt", noise(3000, 13)},
                           {"empty.txt", QByteArray()},
                           {"b.txt", "bravo"}};
    ArchiveWriter writer(options);
    for (Entry &entry : entries) {
        // Measured before the entry is added, the length of the archive so far is the offset of
        // its header. Measured again afterwards, it is the end of its content.
        entry.header = writer.bytes(false).size();
        if (entry.name == QLatin1String("package.json"))
            writer.addMetadata();
        else
            writer.addFile("", entry.name.toUtf8(), entry.data);
        entry.content = entry.header + HeaderLength;
        entry.end = writer.bytes(false).size();
    }
    const QByteArray archive = writer.bytes();
    const qint64 marker = entries.last().end;

    // Every cut near a boundary, and a sweep through the rest.
    QVector<qint64> cuts;
    // Four entries with three boundaries each and five cuts around each boundary make 60 cuts.
    // Neighbouring boundaries can give the same cut twice, which only repeats a check.
    for (const Entry &entry : entries)
        for (const qint64 at : {entry.header, entry.content, entry.end})
            for (qint64 cut = at - 2; cut <= at + 2; ++cut)
                cuts << cut;
    for (qint64 cut = 1; cut < archive.size(); cut += 131)
        cuts << cut;
    for (const qint64 cut : cuts) {
        // A cut at 0 leaves an empty archive and a cut at the full length leaves it whole. Both
        // are read successfully, so neither belongs among the failures.
        if (cut <= 0 || cut >= archive.size())
            continue;
        // This holds unless a case below replaces it: a cut inside a header or inside the end
        // marker leaves an incomplete block.
        QString expected = HeaderFailed;
        QStringList tree{"out/"};
        if (cut == marker)
            expected = UnexpectedEnd;
        for (const Entry &entry : entries) {
            // This is tested before the content range because an empty entry has its content
            // offset and its end at the same place. Such an entry is complete as soon as its
            // header is.
            if (cut >= entry.end) {
                tree << QStringLiteral("out/") + entry.name + QLatin1Char('=') +
                            QString::fromUtf8(entry.data);
                if (cut == entry.end)
                    expected = UnexpectedEnd;
            } else if (cut >= entry.content) {
                // The cut lies after the header but before the end of the content. With cut =
                // entry.content + 1, for example, one byte of content is left and the message
                // names this entry.
                expected = truncatedContent(entry.name);
            }
        }
        tree.sort();
        init();
        const Run run = extract(archive.left(int(cut)));
        QVERIFY2(!run.result, qPrintable(QString::number(cut)));
        QCOMPARE(run.errors, QStringList{expected});
        QCOMPARE(snapshot(base->path()), tree);
    }
}

// A chunk size of 0 leaves the writer's default in place, for the rows whose content is not cut
// into compressed chunks.
void TestExtraction::encodedArchivesExtractByteForByte_data()
{
    QTest::addColumn<Compression>("compression");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("chunkSize");

    const QString password = QStringLiteral("s3cret pass");
    QTest::newRow("stored") << Compression::None << QString() << 0;
    QTest::newRow("zlib") << Compression::Zlib << QString() << 512 * 1024;
    QTest::newRow("gzip") << Compression::Gzip << QString() << 100000;
    QTest::newRow("bzip2") << Compression::Bzip2 << QString() << 300000;
    QTest::newRow("encrypted") << Compression::None << password << 0;
    QTest::newRow("encrypted zlib") << Compression::Zlib << password << 512 * 1024;
    QTest::newRow("encrypted gzip") << Compression::Gzip << password << 65536;
    QTest::newRow("encrypted bzip2") << Compression::Bzip2 << password << 200000;
    QTest::newRow("encrypted zlib with a non-ASCII password")
        << Compression::Zlib << QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac") << 77777;
}

void TestExtraction::encodedArchivesExtractByteForByte()
{
    QFETCH(Compression, compression);
    QFETCH(QString, password);
    QFETCH(int, chunkSize);

    Options options;
    options.compression = compression;
    options.password = password;
    if (chunkSize > 0)
        options.chunkSize = chunkSize;
    ArchiveWriter writer(options);
    writer.addMetadata();
    const QVector<TreeFile> files = siteTree(24, 7);
    for (const TreeFile &file : files)
        writer.addFile(file.prefix, file.name, file.data);
    writer.addFile("wp-content", "empty.txt", QByteArray());
    writer.addFile("wp-content", "large.bin", noise(1500000, 8)); // more than one read block

    // Asking for the end marker first also shows that looking at the end of the file does not
    // disturb the walk that follows. A failed QVERIFY here leaves only the lambda, but still marks
    // the test as failed.
    const Run run = extract(writer.bytes(), password,
                            [](BackupFile &backup) { QVERIFY(backup.hasEndOfFileMarker()); });
    QCOMPARE(run.errors, QStringList());
    QVERIFY(run.result);

    const QDir out(outPath());
    // A file that cannot be opened gives a text of its own rather than no bytes. Without it, a
    // missing empty.txt would pass as a correct empty file.
    auto contentOf = [&](const QString &relative) {
        QFile file(out.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    QCOMPARE(contentOf(QStringLiteral("package.json")), packageJson(options));
    for (const TreeFile &file : files) {
        const QString relative = QString::fromUtf8(file.prefix + '/' + file.name);
        QVERIFY2(contentOf(relative) == file.data, qPrintable(relative));
    }
    QCOMPARE(contentOf(QStringLiteral("wp-content/empty.txt")), QByteArray());
    QVERIFY(contentOf(QStringLiteral("wp-content/large.bin")) == noise(1500000, 8));
}

// Metadata files are stored without compression or encryption, so the walk must copy them as they
// are while it decodes a.txt. This goes by the file's name, also in deeper folders, and does not
// depend on the content being JSON.
void TestExtraction::metadataFilesAreWrittenAsStored()
{
    Options options;
    options.compression = Compression::Bzip2;
    options.password = QStringLiteral("pw");
    const QByteArray notJson = noise(3000, 9);
    const QByteArray archive = ArchiveWriter(options)
                                   .addMetadata()
                                   .addFile("", "a.txt", "alpha")
                                   .addMetadata("multisite.json", notJson, "wp-content/sites")
                                   .addMetadata("package.json", "{}", "wp-content/plugins/x")
                                   .bytes();
    const Run run = extract(archive, options.password,
                            [](BackupFile &backup) { QVERIFY(backup.hasEndOfFileMarker()); });
    QCOMPARE(run.errors, QStringList());
    QVERIFY(run.result);
    QFile multisite(outPath() + QStringLiteral("/wp-content/sites/multisite.json"));
    QVERIFY(multisite.open(QIODevice::ReadOnly));
    // The bytes are compared here because the snapshot below turns the noise into text and could
    // hide a difference.
    QVERIFY(multisite.readAll() == notJson);
    QCOMPARE(snapshot(outPath()),
             (QStringList{"a.txt=alpha", "package.json=" + QString::fromUtf8(packageJson(options)),
                          "wp-content/", "wp-content/plugins/", "wp-content/plugins/x/",
                          "wp-content/plugins/x/package.json={}", "wp-content/sites/",
                          "wp-content/sites/multisite.json=" + QString::fromUtf8(notJson)}));
}

// One entry fails late and one at its first byte. In both cases the walk goes on, leaves an empty
// file for the failed entry and returns true.
void TestExtraction::badChunkFailsOnlyItsEntry()
{
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 200000;
    const QByteArray large = noise(3000000, 10);
    // The damage sits in the last chunk, after more than a read block was already decoded.
    QByteArray badLarge = encodeContent(large, options);
    // The third byte from the end belongs to the checksum that closes the zlib stream. All the
    // data decodes before the fault shows, and what was already written has to be cut back to
    // nothing.
    badLarge[badLarge.size() - 3] = char(badLarge[badLarge.size() - 3] ^ 0xff);
    QByteArray badSmall = encodeContent("small file", options);
    // The four bytes before this one hold the chunk's length, so the stream itself starts at index
    // 4.
    badSmall[4] = 0x00; // first byte of the zlib header

    const QByteArray archive = ArchiveWriter(options)
                                   .addMetadata()
                                   .addFile("", "before.txt", "before")
                                   .addStored("big", "bad-large.bin", badLarge)
                                   // placeholders in a name must reach the message as they are
                                   .addStored("", "bad %2 %1.txt", badSmall)
                                   .addFile("", "after.txt", "after")
                                   .bytes();
    for (const int jobs : {1, 4}) {
        init();
        const Run run = extract(archive, QString(), {}, jobs);
        QCOMPARE(
            run.errors,
            (QStringList{
                processingFailed("bad-large.bin", "zlib inflate failed: -3 (incorrect data check)"),
                processingFailed("bad %2 %1.txt",
                                 "zlib inflate failed: -3 (incorrect header check)")}));
        QVERIFY(run.logsPaired);
        QVERIFY(run.result);
        QCOMPARE(snapshot(outPath()),
                 (QStringList{"after.txt=after", "bad %2 %1.txt=", "before.txt=before", "big/",
                              "big/bad-large.bin=",
                              "package.json=" + QString::fromUtf8(packageJson(options))}));
    }
}

// A wrong key is noticed through the padding at the end of a decrypted buffer, and by chance some
// wrong keys leave padding that looks valid. The entries are therefore encrypted with the fixed
// IV, so that each run meets the same padding and reports the same reason.
void TestExtraction::wrongPasswordFailsEachEncryptedEntry()
{
    const QString password = QStringLiteral("right");
    for (const Compression compression :
         {Compression::None, Compression::Zlib, Compression::Gzip, Compression::Bzip2}) {
        Options options;
        options.compression = compression;
        options.password = password;
        const QByteArray archive =
            ArchiveWriter(options)
                .addMetadata()
                .addStored("a", "one.txt", encodeWithFixedIv("one", compression, password))
                .addStored("", "two.bin",
                           encodeWithFixedIv(noise(700000, 11), compression, password))
                .addMetadata("multisite.json", "{\"Network\":true}")
                .bytes();
        // The second wrong password is the right one with a space added, so it would be accepted
        // if passwords were trimmed.
        for (const QString &wrong : {QStringLiteral("wrong"), password + QLatin1Char(' ')}) {
            init(); // a fresh destination for each run
            const Run run = extract(
                archive, wrong, [](BackupFile &backup) { QVERIFY(backup.hasEndOfFileMarker()); });
            // Compressed content is encrypted chunk by chunk, which puts the chunk's own message
            // in front of the reason. Uncompressed content has no chunks and reports the reason
            // alone.
            const QString reason =
                compression == Compression::None
                    ? Finalization
                    : QStringLiteral("Chunk decryption failed: %1").arg(Finalization);
            QCOMPARE(run.errors, (QStringList{processingFailed("one.txt", reason),
                                              processingFailed("two.bin", reason)}));
            QVERIFY(run.result);
            // The two metadata files are stored unencrypted and come out whole under any password.
            // The encrypted entries are left as empty files.
            QCOMPARE(snapshot(outPath()),
                     (QStringList{"a/", "a/one.txt=", "multisite.json={\"Network\":true}",
                                  "package.json=" + QString::fromUtf8(packageJson(options)),
                                  "two.bin="}));
        }
    }
}

// Without a password nothing is decrypted, although the archive says it is encrypted. Uncompressed
// content is then written out in its encrypted form without an error, while compressed content
// fails in the decompressor.
void TestExtraction::emptyPasswordDecodesAsIfNotEncrypted()
{
    const QString password = QStringLiteral("unused");
    {
        Options options;
        options.password = password;
        const QByteArray stored = encodeWithFixedIv("plain text", Compression::None, password);
        const QByteArray archive =
            ArchiveWriter(options).addMetadata().addStored("", "a.txt", stored).bytes();
        const Run run = extract(archive, QString(), [](BackupFile &backup) {
            QVERIFY(backup.hasEndOfFileMarker());
            QVERIFY(backup.encrypted());
        });
        QCOMPARE(run.errors, QStringList());
        QVERIFY(run.result);
        QFile file(outPath() + QStringLiteral("/a.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == stored); // written as stored
    }
    // The second half extracts another a.txt, which needs an empty destination.
    init();
    {
        // Compressed: the encrypted payloads go to the decompressor as they are.
        Options options;
        options.compression = Compression::Zlib;
        options.password = password;
        const QByteArray archive =
            ArchiveWriter(options)
                .addMetadata()
                .addStored("", "a.txt",
                           encodeWithFixedIv("plain text", Compression::Zlib, password))
                .bytes();
        const Run run = extract(archive, QString(),
                                [](BackupFile &backup) { QVERIFY(backup.hasEndOfFileMarker()); });
        QCOMPARE(run.errors, QStringList{processingFailed(
                                 "a.txt", "zlib inflate failed: -3 (incorrect header check)")});
        QVERIFY(run.result);
    }
}

void TestExtraction::optionsAlreadySetAreKept()
{
    // The metadata says zlib, but options an owner has set are not probed again.
    Options options;
    options.compression = Compression::Zlib;
    const QByteArray archive =
        ArchiveWriter(options).addMetadata().addFile("", "a.txt", "alpha").bytes();
    // Setting one option away from its default is enough to keep the metadata from being
    // consulted. The zlib data then goes to bzip2, which answers with -5, its code for data that
    // lacks the bzip2 signature.
    const Run kept = extract(archive, QString(), [](BackupFile &backup) {
        backup.setCompressionType(CompressionType::Bzip2);
    });
    QCOMPARE(kept.errors, QStringList{processingFailed("a.txt", "bzip2 decompression failed: -5")});
    QVERIFY(kept.result);

    // At their defaults they are learned from the metadata first.
    init();
    const Run probed = extract(archive);
    QCOMPARE(probed.errors, QStringList());
    QFile file(outPath() + QStringLiteral("/a.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("alpha"));
}

namespace {
// Outputs whose every write finds the disk full.
class FullDiskTarget : public OutputTarget
{
public:
    // Each name is its own key, so the two entries do not count as the same file and no
    // replacement is reported.
    OutputPlace locate(const QByteArray &, const QByteArray &name) override
    {
        OutputPlace place;
        place.shownPath = QStringLiteral("full/") + QString::fromUtf8(name);
        place.key = name;
        return place;
    }
    std::unique_ptr<OutputFile> create(OutputPlace &) override
    {
        ++created;
        return std::make_unique<FullFile>();
    }
    // Counts the outputs opened, which shows how far the walk went before it stopped.
    int created = 0;

private:
    // The sink discards its input without complaint. The full disk shows only when the output is
    // to be kept: keep fails, and outOfSpace tells the walk that this failure concerns every later
    // file too.
    struct FullFile : OutputFile
    {
        ByteSink &sink() override { return dropped; }
        bool keep() override { return false; }
        bool outOfSpace() const override { return true; }
        void cutBack() override {}
        void abandon() override {}
        DiscardSink dropped;
    };
};
} // namespace

void TestExtraction::fullDiskStopsTheWalk()
{
    const QByteArray archive = ArchiveWriter()
                                   .addFile("", "full.bin", noise(5000, 12))
                                   .addFile("", "next.txt", "next")
                                   .bytes();
    // No later file could be written either: the walk ends at once instead of failing on every
    // file. (That what could not be written whole is removed is shown on a real full disk.)
    for (const int jobs : {1, 4}) {
        const QString path = archives->filePath(QStringLiteral("full.wpress"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(archive) == archive.size());
        file.close();
        BackupFile backup(path, QString());
        QVERIFY(backup.open());
        QStringList errors;
        connect(&backup, &BackupFile::error, [&](const QString &message) { errors << message; });
        FullDiskTarget target;
        const WalkOutcome outcome = extractEntries(backup, target, walkOn(jobs));
        // There is one message for the first file and none for next.txt, which was not tried as a
        // separate failure.
        QCOMPARE(errors, QStringList{QStringLiteral(
                             "disk full while writing full/full.bin; extraction stopped.")});
        // Stopping on a full disk is not the same as reaching the end, so both flags are checked.
        QVERIFY(outcome.diskFull && !outcome.reachedEnd);
        if (jobs == 1) // on many threads the next output may already be open
            QCOMPARE(target.created, 1);
    }
}

// The destination "out" is given relative to the current folder, which is moved to base for the
// length of the walk.
void TestExtraction::relativeDestination()
{
    const QString path = archives->filePath(QStringLiteral("relative.wpress"));
    QVERIFY(ArchiveWriter().addFile("x/y", "a.txt", "a").writeTo(path));
    BackupFile backup(path, QString());
    QVERIFY(backup.open());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(base->path()));
    const bool result = extractAll(backup, QDir(QStringLiteral("out")));
    // The old folder is restored before the result is checked. A failed QVERIFY returns at once
    // and would leave the process inside a temporary folder that is about to be removed.
    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(result);
    QCOMPARE(snapshot(base->path()),
             (QStringList{"out/", "out/x/", "out/x/y/", "out/x/y/a.txt=a"}));
}

void TestExtraction::testAllDecodesWithoutWriting()
{
    Options options;
    options.compression = Compression::Bzip2;
    QByteArray bad = encodeContent("bad", options);
    // The chunk's length takes four bytes and the letters "BZh" the next three, so index 7 is the
    // digit. Valid digits run from 1 to 9, and 0 spoils the signature.
    bad[7] = '0'; // block size digit of the bzip2 signature
    const QByteArray entries = ArchiveWriter(options)
                                   .addMetadata()
                                   .addFile("deep/folder", "good.txt", "good")
                                   .addStored("", "bad.txt", bad)
                                   .bytes(false);
    const QString path = archives->filePath(QStringLiteral("test.wpress"));
    const QString previous = QDir::currentPath();
    // Working inside the destination makes a test run that wrote to a relative path leave its
    // files where the final snapshot finds them.
    QVERIFY(QDir::setCurrent(outPath()));
    for (const bool complete : {true, false}) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Opening the file for writing empties it first, so the second pass replaces the complete
        // archive with one that lacks the end marker.
        out.write(complete ? entries + endMarker() : entries);
        out.close();
        BackupFile backup(path, QString());
        QVERIFY(backup.open());
        QStringList errors;
        connect(&backup, &BackupFile::error, this, [&](const QString &text) { errors << text; });
        WalkSummary summary;
        const bool result = testAll(backup, &summary);
        QStringList expected{processingFailed("bad.txt", "bzip2 decompression failed: -5")};
        if (!complete)
            expected << UnexpectedEnd;
        QCOMPARE(errors, expected);
        // A bad entry alone does not make the test fail as a walk; only the missing end marker
        // does.
        QCOMPARE(result, complete);
        QCOMPARE(summary.entries, 3);
        // The missing marker adds a message but is not an entry, so the count of failures stays at
        // 1 in both passes.
        QCOMPARE(summary.failed, 1);
    }
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(snapshot(base->path()), QStringList{"out/"});
}

void TestExtraction::writtenCountsOutputsKeptWhole()
{
    Options zlib;
    zlib.compression = Compression::Zlib;
    QByteArray damaged = encodeContent(QByteArray(5000, 'd'), zlib);
    damaged[5] = char(damaged[5] ^ 0x40);
    const QString path = archives->filePath(QStringLiteral("written.wpress"));
    QVERIFY(ArchiveWriter(zlib)
                .addMetadata()
                .addStored("", "bad.txt", damaged)
                .addFile("", "good.txt", "good")
                .addFile("..", "up.txt", "up")
                .addFile("", "missing/x", "x")
                .addFile("", "good2.txt", "good2")
                .writeTo(path));

    // A failed decode and two outputs that cannot be created; a test run creates nothing, so only
    // the failed decode counts against it.
    for (const int jobs : {1, 4}) {
        for (const bool testOnly : {false, true}) {
            // Only the destination is renewed. Calling init would also replace the folder that
            // holds the archive, which all four passes read.
            QVERIFY(QDir(outPath()).removeRecursively() && QDir().mkdir(outPath()));
            BackupFile backup(path, QString());
            QVERIFY(backup.open());
            // Without this the reader would keep its defaults and take the zlib content for plain
            // data, as the two entry-level walks do not consult the metadata themselves.
            backup.probeOptions(); // the walks take the options as they are set
            const WalkOutcome outcome = testOnly
                                            ? testEntries(backup, walkOn(jobs))
                                            : extractEntries(backup, QDir(outPath()), walkOn(jobs));
            QVERIFY(outcome.reachedEnd);
            QCOMPARE(outcome.entries, 6);
            // Six entries are walked. Extraction keeps package.json, good.txt and good2.txt, which
            // makes 3. A test run has no outputs to refuse or fail to create, so all but bad.txt
            // count, which makes 5.
            QCOMPARE(outcome.written, testOnly ? 5 : 3);
            // Extraction skips bad.txt, up.txt and missing/x. In both modes written and skipped
            // add up to the six entries.
            QCOMPARE(outcome.skipped.size(), testOnly ? 1 : 3);
        }
    }
}

// The extraction works on files alone, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestExtraction)
#include "tst_extraction.moc"
