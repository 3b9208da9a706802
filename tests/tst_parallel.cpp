// Decoding on worker threads must give what one thread gives: the same files, byte for byte, the
// same messages in the same order, the same result.
#include "archive/read/backupfile.h"
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/walks.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;
using namespace testwriter;

namespace {
// What one run leaves behind, gathered so that a run on several threads can be held against a run
// on one, field by field. If the archive does not open, the defaults stay and only the messages
// say why.
struct Outcome
{
    bool result = false;
    int written = 0;
    QStringList messages;
    // A QMap keeps its keys sorted, so two trees list their files in the same order whatever order
    // they were written or found in.
    QMap<QString, QByteArray> tree;
};

// Runs into the same output folder each time, so that messages naming paths compare equal.
Outcome run(const QString &archivePath, const QString &password, int jobs, bool testOnly)
{
    Outcome outcome;
    const QString out = QFileInfo(archivePath).absolutePath() + QStringLiteral("/out");
    // Files left by the run before would hide one that this run failed to write, so the folder is
    // emptied first.
    QDir(out).removeRecursively();
    QDir().mkdir(out);
    BackupFile archive(archivePath, password);
    // Connected before open() so that messages from opening count too. With no context object the
    // lambda runs in the thread that emits, and the list has no lock, so error() must not be
    // emitted from two threads at once. The archive is declared after the outcome and so destroyed
    // before it, which keeps the captured reference valid.
    QObject::connect(&archive, &BackupFile::error,
                     [&](const QString &message) { outcome.messages << message; });
    if (!archive.open())
        return outcome;
    archive.probeOptions();
    // testEntries() is given no output folder, yet the tree is read back in both modes, so a file
    // that turned up in a test run on several threads alone would count as a difference.
    const WalkOutcome walk = testOnly ? testEntries(archive, walkOn(jobs))
                                      : extractEntries(archive, QDir(out), walkOn(jobs));
    outcome.result = walk.reachedEnd;
    outcome.written = walk.written;
    outcome.tree = filesBelow(out);
    return outcome;
}

// Chunks of a zlib entry with one damaged in the middle.
QByteArray chunksWithDamage(int damagedIndex)
{
    QByteArray content;
    for (int i = 0; i < 6; ++i) {
        // The seed changes from chunk to chunk, so pieces joined in the wrong order give different
        // bytes.
        QByteArray payload = zlibStream(text(3000, quint32(i)));
        // XOR with a non-zero value is sure to change the byte. It happens before chunk() frames
        // the payload, so the framing stays whole and the fault lies in the stream alone.
        if (i == damagedIndex)
            payload[payload.size() / 2] = char(payload[payload.size() / 2] ^ 0x55);
        content += chunk(payload);
    }
    return content;
}
// One-byte streams, one a chunk: far too small each to be a job of its own. A damaged index below
// zero damages none.
QByteArray tinyChunks(int count, Compression compression, int damagedIndex = -1)
{
    QByteArray content;
    for (int i = 0; i < count; ++i) {
        // The letter follows the position, a to z and round again (index 27 gives b), so a batch
        // written out of place shows in the file.
        const QByteArray byte(1, char('a' + i % 26));
        QByteArray payload =
            compression == Compression::Bzip2 ? bzip2Stream(byte) : zlibStream(byte);
        // The third byte from the end lies inside the closing checksum in both formats: zlib ends
        // in four bytes of Adler-32, bzip2 in a 32-bit CRC filled up to a whole byte. The letter
        // itself is left as it was and the check on it fails.
        if (i == damagedIndex)
            payload[payload.size() - 3] = char(payload[payload.size() - 3] ^ 0x55);
        content += chunk(payload);
    }
    return content;
}

// Chunks of 256 KiB of zeros, a few hundred stored bytes each: many of them fit a batch, and their
// output outgrows what a worker may hold.
QByteArray zeroChunks(int count, int damagedIndex = -1)
{
    QByteArray content;
    for (int i = 0; i < count; ++i) {
        // The fill byte runs 0, 1, 2 in turn, so neighbouring chunks differ and a swap of two of
        // them shows. Forty chunks decode to 10 MiB, 120 to 30 MiB.
        QByteArray payload = zlibStream(QByteArray(256 << 10, char(i % 3)));
        if (i == damagedIndex)
            payload[payload.size() / 2] = char(payload[payload.size() / 2] ^ 0x55);
        content += chunk(payload);
    }
    return content;
}
} // namespace

class TestParallel : public QObject
{
    Q_OBJECT

private slots:
    void sameOutcomeOnEveryThreadCount_data();
    void sameOutcomeOnEveryThreadCount();
};

// Each row is a whole archive built in memory and the password to read it with. No row states an
// expected result: the run on one thread supplies it.
void TestParallel::sameOutcomeOnEveryThreadCount_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("password");

    const auto tree = siteTree(120, 7);
    for (const auto &[label, compression] :
         {std::pair{"zlib", Compression::Zlib}, std::pair{"gzip", Compression::Gzip},
          std::pair{"bzip2", Compression::Bzip2}}) {
        Options options;
        options.compression = compression;
        options.chunkSize = 16384;
        ArchiveWriter writer(options);
        writer.addMetadata();
        for (const TreeFile &file : tree)
            writer.addFile(file.prefix, file.name, file.data);
        QTest::addRow("a %s site tree in small chunks", label) << writer.bytes() << QString();
    }
    for (const auto &[label, compression] :
         {std::pair{"uncompressed", Compression::None}, std::pair{"zlib", Compression::Zlib}}) {
        Options options;
        options.compression = compression;
        options.password = QStringLiteral("s3cret");
        options.chunkSize = 65536;
        ArchiveWriter writer(options);
        writer.addMetadata();
        writer.addFile("a", "segments.bin", noise(1300000, 1));
        // Sizes 5000 to 5019 pass through every remainder of 16, so the uncompressed archive has
        // files ending at each possible place in a cipher block.
        for (int i = 0; i < 20; ++i)
            writer.addFile("b", "small-" + QByteArray::number(i), text(5000 + i, quint32(i)));
        QTest::addRow("an encrypted %s archive", label) << writer.bytes() << options.password;
        // The same bytes with another password: here it is the failure that has to come out alike
        // on every thread count.
        QTest::addRow("an encrypted %s archive with a wrong password", label)
            << writer.bytes() << QStringLiteral("wrong");
    }
    {
        Options options;
        options.compression = Compression::Zlib;
        ArchiveWriter writer(options);
        writer.addMetadata();
        // Damage in the first, third and fifth of six chunks, each bad entry following a good one.
        for (int damaged = 0; damaged < 6; damaged += 2) {
            writer.addFile("ok", "before-" + QByteArray::number(damaged), text(4000, 9));
            // addStored() is handed content that is already framed, while addFile() gets plain
            // data; that is how faulty content gets into the archive.
            writer.addStored("bad", "damaged-" + QByteArray::number(damaged),
                             chunksWithDamage(damaged));
        }
        writer.addStored("bad", "stray-bytes", chunk(zlibStream("abc")) + "xy");
        // The four zero bytes are built with a count because a string literal would end at its
        // first zero.
        writer.addStored("bad", "zero-length", chunk(zlibStream("abc")) + QByteArray(4, '\0'));
        writer.addStored("bad", "past-the-end",
                         chunk(zlibStream("abc")) + "\xff\xff\xff\xff" + "z");
        // Two faults in one entry. A reader running ahead of the workers can meet the stray last
        // byte before chunk 1 has been decoded, so the order of messages is at stake.
        writer.addStored("bad", "damaged-then-bad-framing", chunksWithDamage(1) + "\x01");
        writer.addFile("ok", "after", text(7000, 3));
        QTest::newRow("damaged chunks and framing among good entries")
            << writer.bytes() << QString();
    }
    {
        Options options;
        options.compression = Compression::Zlib;
        options.chunkSize = 4 << 20;
        ArchiveWriter writer(options);
        writer.addMetadata();
        writer.addFile("big", "inflates-past-the-in-memory-cap", text(5 << 20, 4));
        QByteArray large = noise(9 << 20, 5);
        writer.addStored("big", "payload-streamed-on-the-reading-thread",
                         chunk(zlibStream(large, 15, 0)) + chunk(zlibStream("tail")));
        // Two entries with one path but different sizes: if the later one did not win, the file
        // would hold 100 bytes instead of 200.
        writer.addFile("big", "same-name", text(100, 6));
        writer.addFile("big", "same-name", text(200, 7));
        writer.addFile("missing/folder", "sub/name", text(100, 8));
        writer.addFile("big", "last", text(300, 9));
        QTest::newRow("large pieces, an overwritten file and a file that cannot be created")
            << writer.bytes() << QString();
    }
    {
        // Batches of many chunks: a failure far into an entry, one in a tail small enough to be
        // decoded on the reading thread, a piece that outgrows the cap alone followed by a damaged
        // one, output that outgrows the cap before and after a failure,
        // and tiny chunks on both sides of a piece too large to be held.
        Options options;
        options.compression = Compression::Zlib;
        ArchiveWriter writer(options);
        writer.addMetadata();
        writer.addStored("tiny", "many", tinyChunks(40000, Compression::Zlib));
        // 25000 good chunks come before the bad one, so the output ahead of the failure is 25000
        // bytes.
        writer.addStored("tiny", "damaged-in-a-later-batch",
                         tinyChunks(40000, Compression::Zlib, 25000));
        writer.addStored("tiny", "damaged-in-a-small-tail", tinyChunks(100, Compression::Zlib, 90));
        writer.addStored("tiny", "few", tinyChunks(3, Compression::Zlib));
        writer.addStored("zeros", "one-past-the-cap-then-damaged", zeroChunks(8, 1));
        // Ten good chunks, 2.5 MiB of output, come before the failure and 29 more chunks after it.
        writer.addStored("zeros", "outgrow-then-damaged", zeroChunks(40, 10));
        writer.addStored("zeros", "outgrow", zeroChunks(120));
        // Six chunks in all: two small, one of 17 MiB, then three of which the second is damaged,
        // so the failure is in the fifth.
        writer.addStored("zeros", "a-piece-past-what-a-job-holds-then-damaged",
                         zeroChunks(2) + chunk(deflatePattern(17 << 20)) + zeroChunks(3, 1));
        writer.addStored("mixed", "around-a-large-piece",
                         tinyChunks(500, Compression::Zlib) +
                             chunk(zlibStream(noise(9 << 20, 11), 15, 0)) +
                             tinyChunks(500, Compression::Zlib));
        writer.addFile("ok", "after", text(7000, 3));
        QTest::newRow("tiny zlib chunks in batches") << writer.bytes() << QString();
    }
    {
        Options options;
        options.compression = Compression::Bzip2;
        ArchiveWriter writer(options);
        writer.addMetadata();
        writer.addStored("tiny", "many", tinyChunks(6000, Compression::Bzip2));
        writer.addStored("tiny", "damaged", tinyChunks(6000, Compression::Bzip2, 4000));
        writer.addStored("tiny", "few", tinyChunks(3, Compression::Bzip2));
        // Output far beyond what bzip2 is expected to give, and a piece past what a job holds.
        QByteArray zeros;
        // Written out here because zeroChunks() makes zlib streams only. The damage at index 30
        // follows 7.5 MiB of good output.
        for (int i = 0; i < 40; ++i) {
            QByteArray payload = bzip2Stream(QByteArray(256 << 10, char(i % 3)));
            if (i == 30)
                payload[payload.size() / 2] = char(payload[payload.size() / 2] ^ 0x55);
            zeros += chunk(payload);
        }
        writer.addStored("zeros", "outgrow-then-damaged", zeros);
        writer.addStored("zeros", "a-piece-past-what-a-job-holds",
                         chunk(bzip2Pattern(17 << 20)) + chunk(bzip2Stream("end")));
        writer.addFile("ok", "after", text(7000, 3));
        QTest::newRow("tiny bzip2 chunks in batches") << writer.bytes() << QString();
    }
    {
        Options options;
        options.compression = Compression::Bzip2;
        ArchiveWriter writer(options);
        writer.addMetadata();
        for (int i = 0; i < 10; ++i)
            writer.addFile("p", "f" + QByteArray::number(i), text(20000, quint32(i)));
        // The header promises 1048576 bytes of content and five follow.
        writer.addRaw(entryHeader("cut", 1 << 20, "p") + "short");
        QTest::newRow("an archive cut inside an entry") << writer.bytes(false) << QString();
        ArchiveWriter noMarker(options);
        noMarker.addMetadata();
        for (int i = 0; i < 10; ++i)
            noMarker.addFile("p", "f" + QByteArray::number(i), text(20000, quint32(i)));
        QTest::newRow("an archive without its end-of-file marker")
            << noMarker.bytes(false) << QString();
        // The row above already holds its own copy of the bytes, so the writer can be added to.
        // The size is passed as text because 12a is not a number.
        noMarker.addRaw(entryHeader("x", "12a", "p"));
        QTest::newRow("an archive with a broken header after good entries")
            << noMarker.bytes() << QString();
    }
}

void TestParallel::sameOutcomeOnEveryThreadCount()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, password);
    QTemporaryDir scratch;
    const QString path = scratch.path() + QStringLiteral("/site.wpress");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(archive);
    file.close();

    // Six runs a row: one, two and eight jobs, first extracting and then only testing. The
    // reference is taken anew for each mode, as the two modes need not agree with each other.
    for (const bool testOnly : {false, true}) {
        const Outcome single = run(path, password, 1, testOnly);
        for (const int jobs : {2, 8}) {
            const Outcome parallel = run(path, password, jobs, testOnly);
            QCOMPARE(parallel.result, single.result);
            QCOMPARE(parallel.written, single.written);
            QCOMPARE(parallel.messages, single.messages);
            // The keys are compared before the contents because the loop below walks only the
            // files of the single run: an extra file would go unseen, and value() gives an empty
            // array for a missing one, which would pass for an empty file.
            QCOMPARE(parallel.tree.keys(), single.tree.keys());
            for (auto it = single.tree.cbegin(); it != single.tree.cend(); ++it)
                QVERIFY2(parallel.tree.value(it.key()) == it.value(), qPrintable(it.key()));
        }
    }
}

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
