// Faults of the destination while an archive is extracted: a disk that fills up in the middle of a
// file, an output folder that disappears during the run, and a destination with too little room
// for the backup, which the command line refuses before it writes anything.

#include "archive/read/backupfile.h"
#include "archive/run/bytesize.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"
#include "tests/support/walks.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <unistd.h>

using namespace fixtures;
using namespace testwriter;

namespace {
const QString Password = QStringLiteral("secret");

QString createFailed(const QString &path)
{
    return QStringLiteral("Error: Failed to create output file: %1 (no such folder). Skipping.")
        .arg(path);
}

bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    testsupport::ProcessOptions options;
    options.timeoutMs = 30000;
    options.channelMode = QProcess::MergedChannels;
    const testsupport::ProcessResult result = testsupport::runProcess(program, arguments, options);
    if (output)
        *output = QString::fromLocal8Bit(result.out).trimmed();
    return result.finished && result.status == 0;
}

QStringList everythingBelow(const QString &folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}
} // namespace

class TestWriteFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fullDiskStopsTheWalkAtOnce_data();
    void fullDiskStopsTheWalkAtOnce();

    void aDestinationTooSmallIsRefusedBeforeAnythingIsWritten_data();
    void aDestinationTooSmallIsRefusedBeforeAnythingIsWritten();

    void removedOutputFolderEndsWithCleanMessages_data();
    void removedOutputFolderEndsWithCleanMessages();

private:
    QString writeArchive(const QByteArray &bytes);

    QTemporaryDir scratch;
    QString smallDisk; // a 1 MiB tmpfs, empty when it is not mounted
};

void TestWriteFaults::initTestCase()
{
    QVERIFY(scratch.isValid());
    const QString mountPoint = scratch.filePath(QStringLiteral("small-disk"));
    QVERIFY(QDir().mkpath(mountPoint));
    QString output;
    if (geteuid() != 0)
        return;
    if (run(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mountPoint},
            &output))
        smallDisk = mountPoint;
    else
        qInfo("cannot mount a tmpfs: %s", qPrintable(output));
}

void TestWriteFaults::cleanupTestCase()
{
    if (!smallDisk.isEmpty())
        QVERIFY(run(QStringLiteral("umount"), {smallDisk}));
}

QString TestWriteFaults::writeArchive(const QByteArray &bytes)
{
    QString path = scratch.filePath(QStringLiteral("archive.wpress"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        qFatal("cannot write the test archive");
    return path;
}

void TestWriteFaults::fullDiskStopsTheWalkAtOnce_data()
{
    QTest::addColumn<QByteArray>("archive");

    // Each archive: a small file that fits, one of 3 MiB that cannot, then an empty file, which
    // needs no space and shows that the walk goes on.
    const QByteArray small = "fits on the disk";
    const QByteArray big = noise(3 << 20, 11);
    const struct
    {
        const char *row;
        Compression compression;
        QString password;
        QByteArray bigContent;
    } kinds[] = {
        {"stored content", Compression::None, QString(), big},
        {"zlib content that expands on the way", Compression::Zlib, QString(),
         QByteArray(3 << 20, 'z')},
        {"bzip2 content that expands on the way", Compression::Bzip2, QString(),
         QByteArray(3 << 20, 'b')},
        {"encrypted content", Compression::None, Password, big},
    };
    for (const auto &kind : kinds) {
        Options options;
        options.compression = kind.compression;
        options.password = kind.password;
        ArchiveWriter writer(options);
        if (kind.compression != Compression::None || !kind.password.isEmpty())
            writer.addMetadata();
        writer.addFile("", "small.txt", small)
            .addFile("uploads", "big.bin", kind.bigContent)
            .addFile("", "empty.txt", QByteArray());
        QTest::newRow(kind.row) << writer.bytes();
    }
}

void TestWriteFaults::fullDiskStopsTheWalkAtOnce()
{
    QFETCH(QByteArray, archive);
    if (smallDisk.isEmpty())
        QSKIP("needs root to mount a 1 MiB tmpfs (mount -t tmpfs -o size=1m); not allowed here");

    const QString out = smallDisk + QStringLiteral("/out");
    const QString archivePath = writeArchive(archive);
    // The same on the reading thread and with entries decoded on four.
    for (const int jobs : {1, 4}) {
        QDir(out).removeRecursively();
        QVERIFY(QDir().mkpath(out));
        BackupFile backup(archivePath, Password);
        QVERIFY(backup.open());
        QVERIFY(backup.hasEndOfFileMarker());
        QStringList errors;
        connect(&backup, &BackupFile::error,
                [&errors](const QString &message) { errors.append(message); });

        const bool reachedEnd = extractAll(backup, QDir(out), walkOn(jobs));
        QVERIFY(!reachedEnd);
        const QString big = out + QStringLiteral("/uploads/big.bin");
        QFile small(out + QStringLiteral("/small.txt"));
        if (jobs == 1) {
            // On one thread the walk stops right at the file that does not fit.
            QCOMPARE(
                errors,
                QStringList{
                    QStringLiteral("disk full while writing %1; extraction stopped.").arg(big)});
            QVERIFY(small.open(QIODevice::ReadOnly));
            QCOMPARE(small.readAll(), QByteArray("fits on the disk"));
            QVERIFY(!QFileInfo::exists(out + QStringLiteral("/empty.txt")));
            QVERIFY(!QFileInfo::exists(big));
            continue;
        }
        // On four, small entries are written side by side, so the big one may fill the disk while
        // an earlier one is still being written: either is named, once, and the walk stops.
        QCOMPARE(errors.size(), 1);
        const QRegularExpression message(
            QStringLiteral("^disk full while writing %1/(.+); extraction stopped\\.$")
                .arg(QRegularExpression::escape(out)));
        const QRegularExpressionMatch named = message.match(errors.first());
        QVERIFY2(named.hasMatch(), qPrintable(errors.first()));
        QVERIFY2(QStringList({QStringLiteral("package.json"), QStringLiteral("small.txt"),
                              QStringLiteral("uploads/big.bin")})
                     .contains(named.captured(1)),
                 qPrintable(errors.first()));
        // Nothing cut short is left to look whole.
        QVERIFY(!QFileInfo::exists(out + QLatin1Char('/') + named.captured(1)));
        QVERIFY(!QFileInfo::exists(big));
        if (small.open(QIODevice::ReadOnly))
            QCOMPARE(small.readAll(), QByteArray("fits on the disk"));
    }
    QDir(out).removeRecursively();
}

void TestWriteFaults::aDestinationTooSmallIsRefusedBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expectedErr");    // DISK stands for the disk's path
    QTest::addColumn<QStringList>("expectedBelow"); // what is left on the disk

    // 1.5 MB of noise, which no codec shrinks, beside a small file; the disk holds 1 MiB.
    const QByteArray big = noise(1500000, 17);
    const auto refusal = [](qint64 needed) {
        return "Error: not enough space in DISK: the backup needs " +
               byteSizeText(needed).toUtf8() + ", 1.0 MB is free.\n";
    };
    const struct
    {
        const char *row;
        Compression compression;
        QString password;
    } kinds[] = {
        {"a plain archive needs its exact size", Compression::None, QString()},
        {"a zlib archive needs nine tenths of its stored size", Compression::Zlib, QString()},
        {"a bzip2 archive likewise", Compression::Bzip2, QString()},
        {"an encrypted archive likewise", Compression::None, Password},
    };
    const QStringList quiet{"-q", "-j", "1", "-p", Password};
    for (const auto &kind : kinds) {
        Options options;
        options.compression = kind.compression;
        options.password = kind.password;
        ArchiveWriter writer(options);
        const bool plain = kind.compression == Compression::None && kind.password.isEmpty();
        const QByteArray json = packageJson(options);
        const QByteArray small = "fits on the disk";
        writer.addMetadata().addFile("", "small.txt", small).addFile("uploads", "big.bin", big);
        const qint64 stored =
            json.size() + encodeContent(small, options).size() + encodeContent(big, options).size();
        QTest::newRow(kind.row) << writer.bytes() << quiet << 1
                                << refusal(plain ? stored : stored * 9 / 10) << QStringList();
        if (kind.compression != Compression::Zlib)
            continue;
        // Only what is chosen counts.
        const QStringList extracted{"site", "site/package.json", "site/small.txt"};
        QTest::newRow("patterns that choose what fits")
            << writer.bytes() << quiet + QStringList{"package.json", "small.txt"} << 0
            << QByteArray() << extracted;
        QTest::newRow("leaving out what does not fit")
            << writer.bytes() << quiet + QStringList{"-x", "uploads"} << 0 << QByteArray()
            << extracted;
        // Without the check the run goes as before: the disk fills, and nothing is left.
        QTest::newRow("--no-space-check fails on the full disk")
            << writer.bytes() << quiet + QStringList{"--no-space-check"} << 1
            << QByteArray("\nError: disk full while writing DISK/site/uploads/big.bin; extraction "
                          "stopped.\n")
            << QStringList();
    }
}

void TestWriteFaults::aDestinationTooSmallIsRefusedBeforeAnythingIsWritten()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, expectedErr);
    QFETCH(QStringList, expectedBelow);
    if (smallDisk.isEmpty())
        QSKIP("needs root to mount a 1 MiB tmpfs (mount -t tmpfs -o size=1m); not allowed here");
    QCOMPARE(everythingBelow(smallDisk), QStringList());
    const auto cleanUp =
        qScopeGuard([this] { QDir(smallDisk + QStringLiteral("/site")).removeRecursively(); });

    const QString source = scratch.filePath(QStringLiteral("site.wpress"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(archive) == archive.size());
    file.close();
    const testsupport::ProcessResult result =
        testsupport::runKestrune(QStringList{"-s", source, "-d", smallDisk} + arguments);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(QString::fromUtf8(result.err),
             QString::fromUtf8(expectedErr).replace(QStringLiteral("DISK"), smallDisk));
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, status);
    QCOMPARE(everythingBelow(smallDisk), expectedBelow);
}

void TestWriteFaults::removedOutputFolderEndsWithCleanMessages_data()
{
    QTest::addColumn<bool>("replaceWithFile");
    QTest::newRow("the output folder is removed") << false;
    QTest::newRow("the output folder is replaced by a file") << true;
}

// The folder goes away once the first file is complete: no later file can be created, not even in
// a subfolder, as the walk keeps to the folder it opened and never makes it again by its path.
void TestWriteFaults::removedOutputFolderEndsWithCleanMessages()
{
    QFETCH(bool, replaceWithFile);

    const QByteArray first = noise(200000, 3);
    const QString archivePath = writeArchive(ArchiveWriter()
                                                 .addFile("", "first.bin", first)
                                                 .addFile("", "second.txt", "second")
                                                 .addFile("sub/folder", "third.txt", "third")
                                                 .bytes());
    const QString root = scratch.filePath(QStringLiteral("removed"));
    const QString out = root + QStringLiteral("/out");
    QDir(root).removeRecursively();
    QVERIFY(QDir().mkpath(out));

    BackupFile backup(archivePath, QString());
    QVERIFY(backup.open());
    QVERIFY(backup.hasEndOfFileMarker());
    QStringList errors;
    connect(&backup, &BackupFile::error,
            [&errors](const QString &message) { errors.append(message); });
    bool removed = false;
    connect(&backup, &BackupFile::progress, [&](float) {
        if (removed || QFileInfo(out + QStringLiteral("/first.bin")).size() != first.size())
            return;
        removed = true;
        QVERIFY(QDir(out).removeRecursively());
        if (replaceWithFile) {
            QFile blocker(out);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
    });

    QVERIFY(extractAll(backup, QDir(out)));
    QVERIFY(removed);
    // The walk goes on in the folder it opened, now gone: nothing is made again at its path.
    QCOMPARE(errors, QStringList({createFailed(out + QStringLiteral("/second.txt")),
                                  createFailed(out + QStringLiteral("/sub/folder/third.txt"))}));
    if (replaceWithFile) {
        QCOMPARE(everythingBelow(root), QStringList{QStringLiteral("out")});
        QVERIFY(QFileInfo(out).isFile());
    } else {
        QCOMPARE(everythingBelow(root), QStringList());
    }
}

QTEST_GUILESS_MAIN(TestWriteFaults)
#include "tst_writefaults.moc"
