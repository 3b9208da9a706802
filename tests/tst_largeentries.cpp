// Entries and chunks past the 2 GiB that a Qt 5 byte array can hold: the extraction must stream
// them, through the library and through the command line alike. Memory is measured by
// bench/memcheck.sh, not here.
#include "archive/read/backupfile.h"
#include "tests/support/archivewriter.h"
#include "tests/support/processrunner.h"
#include "tests/support/walks.h"

#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

constexpr qint64 TwoGiB = qint64(1) << 31;
// Past 2^31, and not a whole number of read blocks or chunks.
constexpr qint64 LargeSize = TwoGiB + (150 << 20) + 1000003;
// The inflated chunk repeats every this many bytes, so a piece written twice or out of place shows.
constexpr int PatternPeriod = 251;
const QByteArray AfterName = "after.txt";
const QByteArray AfterData = "the entry after the large one\n";

enum class Kind
{
    Stored,
    ZlibChunk
};

// Marks in the otherwise zero stored content: at its start, across 2^31 and at its end.
struct Mark
{
    qint64 offset;
    QByteArray bytes;
};
const Mark storedMarks[] = {
    {0, "HEAD"},
    {TwoGiB - 2, "MARK"},
    {LargeSize - 4, "TAIL"},
};

// The bytes the large entry should hold at [offset, offset + length).
QByteArray expectedBytes(Kind kind, qint64 offset, int length)
{
    QByteArray bytes(length, '\0');
    if (kind == Kind::ZlibChunk) {
        for (int i = 0; i < length; ++i)
            bytes[i] = char((offset + i) % PatternPeriod);
        return bytes;
    }
    for (const Mark &mark : storedMarks) {
        for (int i = 0; i < mark.bytes.size(); ++i) {
            const qint64 at = mark.offset + i - offset;
            if (at >= 0 && at < length)
                bytes[int(at)] = mark.bytes[i];
        }
    }
    return bytes;
}

// Streams the file against the expected bytes. @return the first offset that differs, or -1.
qint64 firstDifference(const QString &path, Kind kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    constexpr int blockSize = PatternPeriod * 4096; // keeps the pattern's phase from block to block
    const QByteArray patternBlock = expectedBytes(Kind::ZlibChunk, 0, blockSize);
    QByteArray block(blockSize, '\0');
    qint64 offset = 0;
    for (;;) {
        const qint64 n = file.read(block.data(), blockSize);
        if (n < 0)
            return offset;
        if (n == 0)
            break;
        const QByteArray expected = kind == Kind::ZlibChunk
                                        ? patternBlock.left(int(n))
                                        : expectedBytes(Kind::Stored, offset, int(n));
        if (QByteArray::fromRawData(block.constData(), int(n)) != expected) {
            for (int i = 0; i < n; ++i)
                if (block[i] != expected[i])
                    return offset + i;
        }
        offset += n;
    }
    return offset == LargeSize ? -1 : offset;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestLargeEntries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void largeEntryExtractsByteForByte_data();
    void largeEntryExtractsByteForByte();

private:
    bool writeArchive(Kind kind, const QString &path);

    QByteArray zlibPayload; // deflated once: about 2 MB for the whole entry
};

void TestLargeEntries::initTestCase()
{
    const QStorageInfo storage(QDir::tempPath());
    if (storage.bytesAvailable() < 5 * (qint64(1) << 30))
        QSKIP("needs 5 GiB free in the temporary folder");
    zlibPayload = testwriter::deflatePattern(LargeSize, PatternPeriod);
    QVERIFY(!zlibPayload.isEmpty());
}

bool TestLargeEntries::writeArchive(Kind kind, const QString &path)
{
    testwriter::Options options;
    if (kind == Kind::ZlibChunk)
        options.compression = testwriter::Compression::Zlib;
    testwriter::StreamingArchiveWriter writer(path, options);
    writer.addMetadata();
    writer.beginStored("media", "large.bin");
    if (kind == Kind::ZlibChunk) {
        writer.write(testwriter::chunk(zlibPayload));
    } else {
        // The content is a hole in a sparse file, apart from the marks.
        qint64 offset = 0;
        for (const Mark &mark : storedMarks) {
            writer.skip(mark.offset - offset);
            writer.write(mark.bytes);
            offset = mark.offset + mark.bytes.size();
        }
        writer.skip(LargeSize - offset);
    }
    writer.endStored();
    writer.addFile("media", AfterName, AfterData);
    return writer.finish();
}

void TestLargeEntries::largeEntryExtractsByteForByte_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("throughCommandLine");
    QTest::newRow("a stored entry past 2 GiB, through extractAll") << Kind::Stored << false;
    QTest::newRow("a stored entry past 2 GiB, through the command line") << Kind::Stored << true;
    QTest::newRow("a zlib chunk inflating past 2 GiB, through extractAll")
        << Kind::ZlibChunk << false;
    QTest::newRow("a zlib chunk inflating past 2 GiB, through the command line")
        << Kind::ZlibChunk << true;
}

void TestLargeEntries::largeEntryExtractsByteForByte()
{
    QFETCH(Kind, kind);
    QFETCH(bool, throughCommandLine);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString archivePath = temp.filePath(QStringLiteral("large.wpress"));
    QVERIFY(writeArchive(kind, archivePath));
    QVERIFY(QFileInfo(archivePath).size() > (kind == Kind::Stored ? LargeSize : 0));

    const QString destination = temp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(destination));
    QString outputFolder = destination;
    if (throughCommandLine) {
        testsupport::ProcessOptions options;
        options.timeoutMs = -1;
        const testsupport::ProcessResult result = testsupport::runKestrune(
            {QStringLiteral("-s"), archivePath, QStringLiteral("-d"), destination}, options);
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.status, 0);
        outputFolder += QStringLiteral("/large");
    } else {
        BackupFile file(archivePath, QString());
        QVERIFY(file.open());
        QVERIFY(file.hasEndOfFileMarker());
        QSignalSpy errors(&file, &BackupFile::error);
        QVERIFY(extractAll(file, QDir(destination)));
        QCOMPARE(errors.count(), 0);
    }

    const QString largePath = outputFolder + QStringLiteral("/media/large.bin");
    QCOMPARE(QFileInfo(largePath).size(), LargeSize);
    QCOMPARE(firstDifference(largePath, kind), qint64(-1));
    QFile after(outputFolder + QStringLiteral("/media/") + QString::fromLatin1(AfterName));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), AfterData);
    // The temporary folder, with its gigabytes, goes when temp does.
    QVERIFY(QFile::remove(largePath));
}

QTEST_GUILESS_MAIN(TestLargeEntries)
#include "tst_largeentries.moc"
