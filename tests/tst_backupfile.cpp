// BackupFile: the end-of-file check, entry headers, progress counting, reported errors and the
// file state the options probe leaves behind.

#include "archive/read/backupfile.h"
#include "tests/support/archivewriter.h"

#include <QBuffer>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;

Q_DECLARE_METATYPE(CompressionType)

namespace {
QByteArray zeros(int count)
{
    return QByteArray(count, '\0');
}

// A plain archive of two small files, with or without its end-of-file marker.
QByteArray smallArchive(bool withEndMarker = true)
{
    return ArchiveWriter()
        .addFile("", "a.txt", "alpha")
        .addFile("docs", "b.txt", "bravo bravo")
        .bytes(withEndMarker);
}

// Both options differ from their defaults (not encrypted, no compression), so a test can tell a
// probe that read this metadata from one that did not.
QByteArray encryptedBzip2Metadata()
{
    return "{\"Encrypted\":true,\"Compression\":{\"Enabled\":true,\"Type\":\"bzip2\"}}";
}
} // namespace

// Most tests build an archive in memory, put it in a file with write() and open that with
// BackupFile, so each starts from bytes it knows exactly. The error tests and the metaobject test
// need no archive, and one test hands in a QBuffer instead of a file.
class TestBackupFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void constructionSetsTheDefaults();
    void metaObjectNamesTheClassAndItsSignals();

    void endOfFileCheck_data();
    void endOfFileCheck();
    void emptyArchiveIsValidWithoutProbing();
    void endOfFileCheckLearnsTheOptions();

    void headerFields_data();
    void headerFields();
    void endOfFileMarkerLeavesTheRecordAlone();
    void shortBlockFailsAfterReadingWhatThereIs();
    void headersFollowOneAnother();

    void progressCountsEveryLowLevelRead();
    void progressCanPassOneHundredAfterValidation();
    void emptyFileReportsZeroProgress();
    void readsRunNoPendingEvents();
    void readsADeviceHandedIn();

    void reportErrorEmitsLogLineThenMessage_data();
    void reportErrorEmitsLogLineThenMessage();

    void probeLeavesAClosedFileClosed();
    void probeLeavesAnOpenFileAtItsPosition();
    void probeResetsTheOptionsFirst();
    void probeOfAMissingFileGivesTheDefaults();
    void probeNeverReports();

private:
    QString write(const QByteArray &bytes);

    // Removed with everything in it when the test object goes.
    QTemporaryDir dir;
    int fileCount = 0;
};

void TestBackupFile::initTestCase()
{
    // When this check fails, Qt Test runs none of the tests, which would have nowhere to write.
    QVERIFY(dir.isValid());
}

// Gives each archive a file of its own, so a test that writes several does not overwrite an
// earlier one. It stops with qFatal() because QVERIFY contains a plain return, which does not
// compile in a function that returns a value. The QFile closes on return, so its buffered bytes
// are in the file before a BackupFile opens it.
QString TestBackupFile::write(const QByteArray &bytes)
{
    QString path = dir.filePath(QStringLiteral("archive-%1.wpress").arg(++fileCount));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The file is never opened here, so these values come from the constructor's arguments and the
// defaults alone.
void TestBackupFile::constructionSetsTheDefaults()
{
    BackupFile file(QStringLiteral("/nowhere/x.wpress"), QStringLiteral("secret"));
    QCOMPARE(file.fileName(), QStringLiteral("/nowhere/x.wpress"));
    QCOMPARE(file.password(), QStringLiteral("secret"));
    QCOMPARE(file.bytesRead(), qint64(0));
    QCOMPARE(file.endOfFileMarker(), zeros(4377));
    QCOMPARE(file.encrypted(), false);
    QCOMPARE(file.compressionType(), CompressionType::None);
    QCOMPARE(int(sizeof(CompressionType)), 4);
    QCOMPARE(file.parent(), nullptr);
}

void TestBackupFile::metaObjectNamesTheClassAndItsSignals()
{
    // Braces are needed: with parentheses this line would declare a function that returns a
    // BackupFile.
    BackupFile file{QString(), QString()};
    const QMetaObject *meta = file.metaObject();
    QCOMPARE(meta->className(), "BackupFile");
    QCOMPARE(meta->superClass(), &QObject::staticMetaObject);
    QVERIFY(file.qt_metacast("BackupFile") == &file);
    // methodOffset() is the index of the first method the class itself declares, so the difference
    // leaves out those inherited from QObject. A further signal, slot or invokable method changes
    // this count, and reordering the signals fails the loop below.
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 3);
    const char *const signatures[] = {"progress(float)", "error(QString)", "logMessage(QString)"};
    for (int i = 0; i < 3; ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(signatures[i]));
        QCOMPARE(method.methodType(), QMetaMethod::Signal);
    }
    QCOMPARE(QMetaMethod::fromSignal(&BackupFile::logMessage).methodIndex(),
             meta->methodOffset() + 2);
}

void TestBackupFile::endOfFileCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    // These two blocks differ from a marker in a single byte at either end, so a comparison that
    // leaves out the first or the last byte accepts one of them and fails its row.
    QByteArray markerWithByteAtStart = zeros(4377);
    markerWithByteAtStart[0] = '\x01';
    QByteArray markerWithByteAtEnd = zeros(4377);
    markerWithByteAtEnd[4376] = '\x01';

    QTest::newRow("one byte") << zeros(1) << false;
    QTest::newRow("one byte short of a marker") << zeros(4376) << false;
    QTest::newRow("exactly one marker") << zeros(4377) << true;
    // Only the last 4377 of these 4500 bytes are compared, so the 123 before them do not matter.
    QTest::newRow("extra zero bytes before the marker") << zeros(4377 + 123) << true;
    QTest::newRow("a non-zero first byte in the last block") << markerWithByteAtStart << false;
    QTest::newRow("a non-zero last byte") << markerWithByteAtEnd << false;
    QTest::newRow("entries then the marker") << smallArchive() << true;
    QTest::newRow("entries without the marker") << smallArchive(false) << false;
    // The last 4377 bytes now start one byte into the marker and end with the x, so they no longer
    // match.
    QTest::newRow("a trailing byte after the marker") << smallArchive() + "x" << false;
    QTest::newRow("a short file of text") << QByteArray("not an archive") << false;
}

void TestBackupFile::endOfFileCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    BackupFile file(write(bytes), QString());
    QVERIFY(file.open());
    QCOMPARE(file.hasEndOfFileMarker(), valid);
    // A valid archive is rewound, ready for its first header. A failed check has read the last
    // block and stays at the end of the file. For files shorter than a marker the position is left
    // open.
    if (valid)
        QCOMPARE(file.pos(), qint64(0));
    else if (bytes.size() >= 4377)
        QCOMPARE(file.pos(), qint64(bytes.size()));
}

void TestBackupFile::emptyArchiveIsValidWithoutProbing()
{
    BackupFile file(write(QByteArray()), QString());
    QVERIFY(file.open());
    // A probe would reset these options; an empty archive must not be probed.
    file.setEncrypted(true);
    file.setCompressionType(CompressionType::Bzip2);
    QVERIFY(file.hasEndOfFileMarker());
    QCOMPARE(file.pos(), qint64(0));
    QCOMPARE(file.encrypted(), true);
    QCOMPARE(file.compressionType(), CompressionType::Bzip2);
}

void TestBackupFile::endOfFileCheckLearnsTheOptions()
{
    // The entries are built without a marker so that both halves can use them: the first appends
    // one by hand, the second leaves it off.
    const QByteArray entries =
        ArchiveWriter().addMetadata("package.json", encryptedBzip2Metadata()).bytes(false);
    {
        BackupFile file(write(entries + endMarker()), QString());
        QVERIFY(file.open());
        QVERIFY(file.hasEndOfFileMarker());
        QCOMPARE(file.encrypted(), true);
        QCOMPARE(file.compressionType(), CompressionType::Bzip2);
        QCOMPARE(file.pos(), qint64(0));
    }
    {
        // The probe runs before the marker is compared, so it runs even when the check fails.
        BackupFile file(write(entries), QString());
        QVERIFY(file.open());
        QVERIFY(!file.hasEndOfFileMarker());
        QCOMPARE(file.encrypted(), true);
        QCOMPARE(file.compressionType(), CompressionType::Bzip2);
    }
}

void TestBackupFile::headerFields_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("prefix");

    // A header block is the name (255 bytes), the size (14), unused bytes (12) and the prefix
    // (4096), 4377 in all. The size field thus ends at offset 269 and the prefix starts at 281.
    QTest::newRow("name, size and prefix padded with zero bytes")
        << entryHeader("index.php", "42", "wp-content/themes") << true << "index.php" << qint64(42)
        << "wp-content/themes";
    // The spaces fill each field to its last byte: 10 + 245 = 255, 2 + 12 = 14 and 11 + 4085 =
    // 4096. With no zero byte to end the text, the reader has to trim the spaces itself, at the
    // front too.
    QTest::newRow("fields padded with spaces")
        << entryHeader(" index.php" + QByteArray(245, ' '), "42" + QByteArray(12, ' '),
                       "wp-content " + QByteArray(4085, ' '))
        << true << "index.php" << qint64(42) << "wp-content";
    QTest::newRow("size of zero") << entryHeader("empty", "0", ".") << true << "empty" << qint64(0)
                                  << ".";
    // The zeros fill all 14 characters, and the number is still read as decimal: 42, not the 34
    // that an octal reading gives.
    QTest::newRow("size with leading zeros")
        << entryHeader("a", "00000000000042", "") << true << "a" << qint64(42) << QString();
    QTest::newRow("size after a leading space")
        << entryHeader("a", " 42", "") << true << "a" << qint64(42) << QString();
    // The largest size the field can hold. It is far beyond 32 bits, so it fails if the size
    // passes through an int.
    QTest::newRow("size of fourteen nines") << entryHeader("a", "99999999999999", "") << true << "a"
                                            << qint64(99999999999999LL) << QString();
    // The accented letter takes two bytes in UTF-8 and must come back as one character; a Latin-1
    // reading would give two.
    QTest::newRow("a UTF-8 name") << entryHeader("caf\xc3\xa9.txt", "1", "") << true
                                  << QString::fromUtf8("caf\xc3\xa9.txt") << qint64(1) << QString();
    // In this row and the three after it the header is refused, and headerFields() returns before
    // it looks at the name, size and prefix given here.
    QTest::newRow("an empty size field")
        << entryHeader("a", "", "") << false << "a" << qint64(0) << QString();
    QTest::newRow("digits with a space between them")
        << entryHeader("a", "4 2", "") << false << "a" << qint64(0) << QString();
    QTest::newRow("a letter before the digits")
        << entryHeader("a", "x42", "") << false << "a" << qint64(0) << QString();
    QTest::newRow("a negative size")
        << entryHeader("a", "-1", "") << false << "a" << qint64(0) << QString();

    // The explicit length of 5 keeps what follows the zero byte; without it QByteArray would stop
    // there and the row would test a plain "42".
    QTest::newRow("bytes after a zero byte in the size field are ignored")
        << entryHeader("a", QByteArray("42\0\x01x", 5), "") << true << "a" << qint64(42)
        << QString();
    // No zero byte ends either text, so the reader must stop at the field's width. The q in the
    // last place shows whether the final byte of the prefix is kept.
    const QByteArray fullName(255, 'n');
    const QByteArray fullPrefix = QByteArray(4095, 'p') + 'q';
    QTest::newRow("name and prefix filling their whole width")
        << entryHeader(fullName, "5", fullPrefix) << true << QString::fromLatin1(fullName)
        << qint64(5) << QString::fromLatin1(fullPrefix);
    QByteArray unused = entryHeader("a.txt", "7", "docs");
    // The replacement is also 12 bytes long, so the prefix keeps its offset and the block its
    // size.
    unused.replace(269, 12, "\xff\x01junk bytes");
    QTest::newRow("anything in the unused bytes 269 to 280")
        << unused << true << "a.txt" << qint64(7) << "docs";

    // The size field is read at its own width: a 15th digit belongs to the unused bytes.
    QByteArray longSize = entryHeader("a.txt", "12345678901234", "");
    // Offset 269 is 255 + 14, the first byte after the size. A reader that took one byte too many
    // would return 123456789012345.
    longSize[269] = '5';
    QTest::newRow("a digit just after the size field is not part of it")
        << longSize << true << "a.txt" << qint64(12345678901234LL) << QString();
}

void TestBackupFile::headerFields()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, valid);
    // A row that built a block of another length would shift what follows and test something else.
    QCOMPARE(block.size(), 4377);
    // The bytes after the block show, through the position checked at the end, that reading a
    // header stops at 4377 and takes nothing of the content.
    BackupFile file(write(block + "content"), QString());
    QVERIFY(file.open());
    EntryHeader header;
    QCOMPARE(file.readEntryHeader(header), valid);
    if (!valid)
        return;
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, prefix);
    QCOMPARE(header.endOfArchive, false);
    QCOMPARE(header.name, name);
    QCOMPARE(header.size, size);
    QCOMPARE(header.prefix, prefix);
    QCOMPARE(file.pos(), qint64(4377));
}

void TestBackupFile::endOfFileMarkerLeavesTheRecordAlone()
{
    // A marker block is recognised wherever a header is expected, even with data after it.
    BackupFile file(write(endMarker() + smallArchive()), QString());
    QVERIFY(file.open());
    EntryHeader header;
    // These values are set beforehand so that a reader that clears or fills the record at a marker
    // is noticed. Callers must look at endOfArchive first, as the other fields may still describe
    // the previous entry.
    header.name = QStringLiteral("kept");
    header.prefix = QStringLiteral("kept too");
    header.size = 99;
    QVERIFY(file.readEntryHeader(header));
    QVERIFY(header.endOfArchive);
    QCOMPARE(header.name, QStringLiteral("kept"));
    QCOMPARE(header.prefix, QStringLiteral("kept too"));
    QCOMPARE(header.size, qint64(99));
    QCOMPARE(file.pos(), qint64(4377));
}

void TestBackupFile::shortBlockFailsAfterReadingWhatThereIs()
{
    BackupFile file(write(entryHeader("a", 1, "").left(4000)), QString());
    QVERIFY(file.open());
    EntryHeader header;
    QVERIFY(!file.readEntryHeader(header));
    // The 4000 bytes that were there have been consumed: a failed read does not go back to where
    // the block began.
    QCOMPARE(file.pos(), qint64(4000));
    QVERIFY(!file.readEntryHeader(header)); // at the end: nothing at all to read
}

void TestBackupFile::headersFollowOneAnother()
{
    const QByteArray bytes =
        ArchiveWriter().addStored("", "empty", QByteArray()).addStored("x", "three", "abc").bytes();
    BackupFile file(write(bytes), QString());
    QVERIFY(file.open());

    EntryHeader first;
    QVERIFY(file.readEntryHeader(first));
    QCOMPARE(first.name, QStringLiteral("empty"));
    QCOMPARE(first.size, qint64(0));

    // Size 0: the next header follows the first one directly.
    EntryHeader second;
    QVERIFY(file.readEntryHeader(second));
    QCOMPARE(second.name, QStringLiteral("three"));
    QCOMPARE(second.prefix, QStringLiteral("x"));
    // The content has to be read or skipped before the next header, which is expected at the
    // current position. Without this line the next call would take "abc" for the start of a block.
    QCOMPARE(file.read(second.size), QByteArray("abc"));

    EntryHeader last;
    QVERIFY(file.readEntryHeader(last));
    QVERIFY(last.endOfArchive);
    QVERIFY(file.atEnd());
}

void TestBackupFile::progressCountsEveryLowLevelRead()
{
    QByteArray bytes = smallArchive();
    // The large entry brings the archive to 317524 bytes, which the loop below takes in 318 reads
    // of up to 1000 bytes.
    bytes.prepend(
        ArchiveWriter().addStored("big", "big.bin", QByteArray(300000, 'b')).bytes(false));
    BackupFile file(write(bytes), QString());
    QVERIFY(file.open());

    QVector<float> percents;
    QVector<qint64> counts;
    // The count is taken inside the handler because bytesRead() goes on growing. Pairing the two
    // lists afterwards checks each percentage against the count at the moment it was reported.
    connect(&file, &BackupFile::progress, this, [&](float percent) {
        percents.append(percent);
        counts.append(file.bytesRead());
    });
    QByteArray all;
    while (!file.atEnd())
        all += file.read(1000);
    QCOMPARE(all, bytes);
    QCOMPARE(file.bytesRead(), qint64(bytes.size()));
    QVERIFY(!percents.isEmpty());
    for (int i = 0; i < percents.size(); ++i)
        QCOMPARE(percents[i], float(counts[i]) / float(bytes.size()) * 100);
    // Exactly 100, because nothing was read before the loop and no byte was read twice.
    QCOMPARE(percents.last(), 100.0f);
}

void TestBackupFile::progressCanPassOneHundredAfterValidation()
{
    const QByteArray bytes = smallArchive();
    BackupFile file(write(bytes), QString());
    QVERIFY(file.open());
    float last = -1;
    connect(&file, &BackupFile::progress, this, [&](float percent) { last = percent; });
    QVERIFY(file.hasEndOfFileMarker());
    // The archive is 13147 bytes long. With the marker's 4377 read during the check and the whole
    // file after it, the count reaches at least 17524, about 133 percent. Whoever shows this value
    // must be ready for more than 100.
    const qint64 afterCheck = file.bytesRead();
    QVERIFY(afterCheck > 0);
    QCOMPARE(file.device().readAll(), bytes);
    // The validation reads count too, and the count is never reset.
    QVERIFY(file.bytesRead() >= afterCheck + bytes.size());
    QVERIFY(last > 100.0f);
    QCOMPARE(last, float(file.bytesRead()) / float(bytes.size()) * 100);
}

void TestBackupFile::emptyFileReportsZeroProgress()
{
    BackupFile file(write(QByteArray()), QString());
    QVERIFY(file.open());
    QVector<float> percents;
    connect(&file, &BackupFile::progress, this, [&](float percent) { percents.append(percent); });
    // Nothing to divide by: the low-level read still reports, with 0.
    QVERIFY(file.read(10).isEmpty());
    // Without this check the loop below would also pass if nothing had been reported at all.
    QVERIFY(!percents.isEmpty());
    // A division by the size would give 0 / 0, which is not a number and fails the comparison.
    for (const float percent : percents)
        QCOMPARE(percent, 0.0f);
    QCOMPARE(file.bytesRead(), qint64(0));
}

void TestBackupFile::readsRunNoPendingEvents()
{
    // The walks run on threads of their own: a read serves no event loop.
    BackupFile file(write(smallArchive()), QString());
    QVERIFY(file.open());
    bool ran = false;
    // A queued call waits in this thread's event queue until something processes events.
    QMetaObject::invokeMethod(
        this, [&ran] { ran = true; }, Qt::QueuedConnection);
    EntryHeader header;
    QVERIFY(file.readEntryHeader(header));
    QVERIFY(!file.read(10).isEmpty());
    QVERIFY(!ran);
    QCoreApplication::processEvents();
    // Shows that the call really was pending, so its absence after the reads means something.
    QVERIFY(ran);
}

void TestBackupFile::readsADeviceHandedIn()
{
    // Not a file: the reader reads, counts and checks the same through whatever device it holds.
    const QByteArray bytes = smallArchive();
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    // The reader takes over the buffer and buffer is null from here on, so later checks compare
    // with bytes.
    BackupFile file(std::move(buffer), QString());
    QCOMPARE(file.fileName(), QString());
    QVERIFY(file.open());
    QCOMPARE(file.size(), qint64(bytes.size()));
    QVector<float> percents;
    connect(&file, &BackupFile::progress, this, [&](float percent) { percents.append(percent); });
    QVERIFY(file.hasEndOfFileMarker());
    EntryHeader header;
    QVERIFY(file.readEntryHeader(header));
    QCOMPARE(header.name, QStringLiteral("a.txt"));
    // Passes over the 5 bytes of a.txt without reading them out, which puts the position on the
    // second header.
    QVERIFY(file.skip(header.size));
    QVERIFY(file.readEntryHeader(header));
    QCOMPARE(header.prefix, QStringLiteral("docs"));
    QCOMPARE(file.read(header.size), QByteArray("bravo bravo"));
    QVERIFY(!percents.isEmpty());
    QCOMPARE(percents.last(), float(file.bytesRead()) / float(bytes.size()) * 100);
}

void TestBackupFile::reportErrorEmitsLogLineThenMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("plain text") << "x";
    // If the log line were built by calling arg() again on text that already holds the message,
    // the message's own %1 or %2 would be replaced; this row would show it.
    QTest::newRow("placeholders in the message stay as they are") << "file %1 and %2 failed";
    QTest::newRow("an empty message") << QString();
}

void TestBackupFile::reportErrorEmitsLogLineThenMessage()
{
    QFETCH(QString, message);
    BackupFile file{QString(), QString()};
    // Both signals write to one list, which keeps their order; two separate spies would only give
    // their counts and contents.
    QStringList order;
    connect(&file, &BackupFile::logMessage, this,
            [&](const QString &line) { order << QStringLiteral("log:") + line; });
    connect(&file, &BackupFile::error, this,
            [&](const QString &text) { order << QStringLiteral("error:") + text; });

    // A second of slack on each side of the call, as the stamp in the line has whole seconds only.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    file.reportError(message);
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);

    QCOMPARE(order.size(), 2);
    QCOMPARE(order[1], QStringLiteral("error:") + message);
    // The first group is the time, the second the whole message. The option lets the dot match
    // line breaks too, and an empty message still matches.
    const QRegularExpression line(
        QStringLiteral("^log:\\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\] (.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = line.match(order[0]);
    QVERIFY2(match.hasMatch(), qPrintable(order[0]));
    QCOMPARE(match.captured(2), message);
    const QDateTime stamp =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(stamp.isValid());
    // The lower limit is cut to its whole second like the stamp. With a call at 12:00:05.700 it is
    // 12:00:04.000, and a stamp of 12:00:05 passes.
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
}

void TestBackupFile::probeLeavesAClosedFileClosed()
{
    // The metadata is the second entry, so the probe has to get past first.txt to learn the
    // options.
    const QByteArray bytes = ArchiveWriter()
                                 .addFile("", "first.txt", "first")
                                 .addMetadata("package.json", encryptedBzip2Metadata())
                                 .bytes();
    BackupFile file(write(bytes), QString());
    file.probeOptions();
    QVERIFY(!file.isOpen());
    QCOMPARE(file.encrypted(), true);
    QCOMPARE(file.compressionType(), CompressionType::Bzip2);
}

void TestBackupFile::probeLeavesAnOpenFileAtItsPosition()
{
    const QByteArray bytes = ArchiveWriter()
                                 .addFile("", "first.txt", "first")
                                 .addMetadata("package.json", encryptedBzip2Metadata())
                                 .bytes();
    // In turn: the start, the middle of the first header, the start of the second header (4377
    // bytes of header and the 5 of "first") and the end, where both sides of the last comparison
    // are empty. Each position gets a new BackupFile, so the options never carry over from the one
    // before.
    for (const qint64 position : {qint64(0), qint64(17), qint64(4377 + 5), qint64(bytes.size())}) {
        BackupFile file(write(bytes), QString());
        QVERIFY(file.open());
        QVERIFY(file.seek(position));
        file.probeOptions();
        QVERIFY(file.isOpen());
        QCOMPARE(file.device().openMode(), QIODevice::ReadOnly);
        QCOMPARE(file.pos(), position);
        QCOMPARE(file.encrypted(), true);
        QCOMPARE(file.compressionType(), CompressionType::Bzip2);
        // Reading goes on from where it was.
        QCOMPARE(file.read(8), bytes.mid(int(position), 8));
    }
}

void TestBackupFile::probeResetsTheOptionsFirst()
{
    BackupFile file(write(smallArchive()), QString());
    // The archive has no metadata to set the options again, so values left from here would show
    // that the probe only overwrites what it finds.
    file.setEncrypted(true);
    file.setCompressionType(CompressionType::Zlib);
    file.probeOptions();
    QCOMPARE(file.encrypted(), false);
    QCOMPARE(file.compressionType(), CompressionType::None);
}

void TestBackupFile::probeOfAMissingFileGivesTheDefaults()
{
    BackupFile file(dir.filePath(QStringLiteral("missing.wpress")), QString());
    file.setEncrypted(true);
    file.setCompressionType(CompressionType::Bzip2);
    // The options go back to their defaults even though there is nothing to open, so a caller
    // cannot tell a missing file from a plain archive by them.
    file.probeOptions();
    QVERIFY(!file.isOpen());
    QCOMPARE(file.encrypted(), false);
    QCOMPARE(file.compressionType(), CompressionType::None);
}

void TestBackupFile::probeNeverReports()
{
    // A damaged header before the metadata file: the probe gives up silently.
    const QByteArray bytes = ArchiveWriter()
                                 .addRaw(entryHeader("bad", "x1", ""))
                                 .addMetadata("package.json", encryptedBzip2Metadata())
                                 .bytes();
    BackupFile file(write(bytes), QString());
    // The spies must exist before the probe, as they record only what is emitted after they are
    // made.
    QSignalSpy errors(&file, &BackupFile::error);
    QSignalSpy logs(&file, &BackupFile::logMessage);
    file.probeOptions();
    QVERIFY(file.open());
    // The check probes a second time, now on an open file, and must stay silent as well. It still
    // succeeds, since it compares the end of the file and not the entries.
    QVERIFY(file.hasEndOfFileMarker());
    QCOMPARE(file.encrypted(), false);
    QCOMPARE(file.compressionType(), CompressionType::None);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(logs.count(), 0);
}

// Creates a QCoreApplication, which the event processing above needs, but no window system
// connection, so the suite also runs without a display.
QTEST_GUILESS_MAIN(TestBackupFile)
#include "tst_backupfile.moc"
