// What a run tells its caller at the moments that matter: sources that are not backups, a
// stopping signal, a full disk, quiet runs and the number of progress redraws.

#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"
#include "tests/support/progressoutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using fixtures::noise;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;

class TestTrust : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sourcesThatAreNotBackups_data();
    void sourcesThatAreNotBackups();
    void aSignalStopsTheRunAndRemovesItsFolder_data();
    void aSignalStopsTheRunAndRemovesItsFolder();
    void aSignalAroundTheEndStopsTheRunOrComesTooLate_data();
    void aSignalAroundTheEndStopsTheRunOrComesTooLate();
    void aFullDiskStopsTheRun_data();
    void aFullDiskStopsTheRun();
    void quietRunsPrintOnlyMessagesAndTheSummary();
    void theBarIsRedrawnOnlyWhenItChanges();

private:
    QString path(const QString &name) const { return work->filePath(name); }
    ProcessResult run(const QStringList &arguments) const
    {
        ProcessOptions options;
        options.workingDirectory = work->path();
        return testsupport::runKestrune(arguments, options);
    }
    QStringList entriesBelow(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }

    std::unique_ptr<QTemporaryDir> work;
};

namespace {
// Many stored files of a few MB: long enough to be stopped in the middle.
QByteArray largeSite()
{
    ArchiveWriter writer;
    for (int i = 0; i < 60; ++i)
        writer.addFile("wp-content/uploads", "file" + QByteArray::number(i) + ".bin",
                       noise(2 << 20, quint32(i + 1)));
    return writer.bytes();
}
} // namespace

void TestTrust::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    QVERIFY(QDir(work->path()).mkdir("out"));
}

void TestTrust::sourcesThatAreNotBackups_data()
{
    QTest::addColumn<QString>("source"); // "@" stands for the work folder
    QTest::addColumn<QByteArray>("expectedErr");

    // A named pipe or a device is read as a stream (tst_pipedsource).
    QTest::newRow("a folder") << "@/folder.wpress"
                              << QByteArray("Error: not a regular file: @/folder.wpress\n");
    QTest::newRow("a file that holds no header nor end marker")
        << "@/random.wpress" << QByteArray("Error: not a WPRESS backup: @/random.wpress\n");
    // Its size is 0, yet it reads data: no empty archive.
    QTest::newRow("a file under /proc")
        << "/proc/version" << QByteArray("Error: not a WPRESS backup: /proc/version\n");
}

void TestTrust::sourcesThatAreNotBackups()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, expectedErr);
    QVERIFY(QDir(work->path()).mkdir("folder.wpress"));
    QFile random(path("random.wpress"));
    QVERIFY(random.open(QIODevice::WriteOnly));
    random.write(noise(10000, 5));
    random.close();
    source.replace('@', work->path());
    expectedErr.replace('@', work->path().toUtf8());

    for (const QString mode : {"-d", "-t", "-l"}) {
        const QStringList arguments =
            mode == "-d" ? QStringList{"-s", source, "-d", "out"} : QStringList{mode, source};
        const ProcessResult result = run(arguments);
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.status, 1);
        if (mode != "-l" || !expectedErr.contains("WPRESS"))
            QCOMPARE(result.err, expectedErr);
        // Refused before anything was created.
        QCOMPARE(entriesBelow(path("out")), QStringList());
    }
}

void TestTrust::aSignalStopsTheRunAndRemovesItsFolder_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("jobs");
    QTest::newRow("SIGTERM, as a service stop sends") << int(SIGTERM) << "1";
    QTest::newRow("SIGINT, as Ctrl-C sends") << int(SIGINT) << "1";
    QTest::newRow("SIGHUP, as a closed terminal sends") << int(SIGHUP) << "1";
    QTest::newRow("SIGTERM on many threads") << int(SIGTERM) << "4";
}

void TestTrust::aSignalStopsTheRunAndRemovesItsFolder()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, jobs);
    QFile archive(path("site.wpress"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(largeSite());
    archive.close();

    // A shell in between reports how the program ended, as a caller sees it.
    const char *const script = "\"$0\" -s site.wpress -d out -j \"$1\" 2>err & echo $! >pid; "
                               "wait $!; echo $? >status";
    ProcessOptions options;
    options.workingDirectory = work->path();
    options.timeoutMs = 60000;
    // Frozen the moment its first file appears, so that the signal surely lands mid-run: the whole
    // run takes a fast machine a tenth of a second, so the waits look every half millisecond.
    const auto signalMidRun = [&]() -> QString {
        QElapsedTimer waited;
        waited.start();
        const QString first = path("out/site/wp-content/uploads/file0.bin");
        while (!QFileInfo::exists(first) && waited.elapsed() < 20000)
            QThread::usleep(500);
        if (!QFileInfo::exists(first))
            return QStringLiteral("no file appeared");
        QFile pidFile(path("pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return QStringLiteral("no pid file");
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        if (pid <= 0)
            return QStringLiteral("no pid in the pid file");
        if (::kill(pid, SIGSTOP) != 0 || ::kill(pid, signalNumber) != 0 ||
            ::kill(pid, SIGCONT) != 0)
            return QStringLiteral("a signal could not be sent");
        return QString();
    };
    QString failure;
    options.beforeInput = [&] { failure = signalMidRun(); };
    const ProcessResult shell = testsupport::runProcess(
        QStringLiteral("sh"), {"-c", script, testsupport::kestruneExecutable(), jobs}, options);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(shell.finished, qPrintable(shell.error));

    QFile status(path("status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    QCOMPARE(status.readAll().trimmed().toInt(), 128 + signalNumber);
    QFile err(path("err"));
    QVERIFY(err.open(QIODevice::ReadOnly));
    QVERIFY2(err.readAll().endsWith("Interrupted: the partly extracted folder was removed.\n"),
             "no word about the interruption");
    QCOMPARE(entriesBelow(path("out")), QStringList());
}

void TestTrust::aSignalAroundTheEndStopsTheRunOrComesTooLate_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one thread") << "1";
    QTest::newRow("four threads") << "4";
}

// SIGTERM sent at moments spread over a whole run, most of them near its end: the run either
// stops, removes its folder and ends by the signal, or the signal comes too late and the run
// ends 0 with its folder whole. Where each lands is up to the machine; what each ends with is
// not.
void TestTrust::aSignalAroundTheEndStopsTheRunOrComesTooLate()
{
    QFETCH(QString, jobs);
    ArchiveWriter writer;
    FileTree site;
    for (int i = 0; i < 12; ++i) {
        const QByteArray data = noise(64 << 10, quint32(i + 1));
        writer.addFile("wp-content", "file" + QByteArray::number(i) + ".bin", data);
        site.insert(QStringLiteral("wp-content/file%1.bin").arg(i), data);
    }
    QVERIFY(writer.writeTo(path("site.wpress")));
    const auto runSignalledAfter = [&](const QString &destination, int microseconds) {
        QVERIFY(QDir(work->path()).mkdir(destination));
        // A shell in between reports how the program ended, as a caller sees it; a negative time
        // sends no signal.
        const char *const script =
            "\"$0\" -q -s site.wpress -d \"$1\" -j \"$2\" & "
            "[ \"$3\" = none ] || { sleep \"$3\"; kill -TERM $! 2>/dev/null; }; "
            "wait $!; echo $?";
        ProcessOptions options;
        options.workingDirectory = work->path();
        options.timeoutMs = 60000;
        const ProcessResult shell = testsupport::runProcess(
            QStringLiteral("sh"),
            {"-c", script, testsupport::kestruneExecutable(), destination, jobs,
             microseconds < 0 ? QStringLiteral("none")
                              : QString::number(microseconds / 1e6, 'f', 6)},
            options);
        QVERIFY2(shell.finished, qPrintable(shell.error));
        const int status = shell.out.trimmed().toInt();
        const QString folder = path(destination + QStringLiteral("/site"));
        if (status == 128 + SIGTERM) {
            QVERIFY2(!QFileInfo::exists(folder), "ended by the signal, its folder kept");
        } else {
            QCOMPARE(status, 0);
            QVERIFY2(filesBelow(folder) == site, "ended 0 with a folder not whole");
        }
    };
    // The length of a run as this machine makes it, to spread the signals over; nothing is
    // asserted about it.
    QElapsedTimer timer;
    timer.start();
    runSignalledAfter(QStringLiteral("measure"), -1);
    const qint64 length = timer.nsecsElapsed() / 1000;
    for (int i = 0; i < 24; ++i) {
        runSignalledAfter(QStringLiteral("out%1").arg(i), int(length * (i < 4 ? i : 8 + i) / 36));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestTrust::aFullDiskStopsTheRun_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one thread") << "1";
    QTest::newRow("many threads") << "4";
}

void TestTrust::aFullDiskStopsTheRun()
{
    QFETCH(QString, jobs);
    const QString disk = path("disk");
    QVERIFY(QDir().mkpath(disk));
    const ProcessResult mounted =
        testsupport::runProcess("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", disk});
    if (!mounted.finished || mounted.status != 0)
        QSKIP("needs root to mount a small tmpfs");
    QFile archive(path("site.wpress"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    Options zlib;
    zlib.compression = Compression::Zlib;
    ArchiveWriter writer(zlib);
    writer.addMetadata();
    for (int i = 0; i < 40; ++i)
        writer.addFile("wp-content", "f" + QByteArray::number(i) + ".bin",
                       QByteArray(512 * 1024, char('a' + i % 26)));
    archive.write(writer.bytes());
    archive.close();

    const ProcessResult result = run({"-s", "site.wpress", "-d", disk, "-j", jobs, "-q"});
    testsupport::runProcess("umount", {disk});
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.status, 1);
    // One line says it all, not one per file that could not be written.
    const QList<QByteArray> lines = result.err.split('\n');
    QVERIFY2(result.err.count("disk full while writing ") == 1, result.err.constData());
    QVERIFY2(result.err.contains("; extraction stopped.\n"), result.err.constData());
    QVERIFY2(lines.size() <= 4, result.err.constData());
    QCOMPARE(result.out, QByteArray());
    QVERIFY(!QFileInfo::exists(disk + "/site"));
}

void TestTrust::quietRunsPrintOnlyMessagesAndTheSummary()
{
    Options zlib;
    zlib.compression = Compression::Zlib;
    QByteArray damaged = testwriter::encodeContent("damaged", zlib);
    damaged[6] = char(damaged[6] ^ 0x55);
    QFile archive(path("site.wpress"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(ArchiveWriter(zlib)
                      .addMetadata()
                      .addFile("", "index.php", "<?php\n")
                      .addStored("", "broken.php", damaged)
                      .bytes());
    archive.close();

    const ProcessResult extracted = run({"-q", "-s", "site.wpress", "-d", "out"});
    QVERIFY(extracted.finished);
    QCOMPARE(extracted.status, 2);
    QCOMPARE(extracted.out, QByteArray());
    QVERIFY2(extracted.err.startsWith("\nError: Error processing file 'broken.php': "),
             extracted.err.constData());
    QVERIFY(extracted.err.endsWith(". Skipping.\nError: 1 of 3 files could not be extracted.\n"));

    const ProcessResult tested = run({"-q", "-t", "site.wpress"});
    QVERIFY(tested.finished);
    QCOMPARE(tested.status, 1);
    QCOMPARE(tested.out, QByteArray());
    QVERIFY(tested.err.endsWith("Test failed: 1 of 3 entries could not be decoded.\n"));
}

void TestTrust::theBarIsRedrawnOnlyWhenItChanges()
{
    QFile archive(path("site.wpress"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(largeSite());
    archive.close();

    const ProcessResult result = run({"-s", "site.wpress", "-d", "out"});
    QVERIFY(result.finished);
    QCOMPARE(result.status, 0);
    verifyProgressOutput(result.out, "File : site.wpress\nTo   : out/site\n",
                         "\nDone. Extracted to: out/site\n");
    QVERIFY(result.out.count("\r[") <= 101);
    QVERIFY(result.out.count("\r[") > 10); // a large archive is drawn as it goes
}

QTEST_GUILESS_MAIN(TestTrust)
#include "tst_trust.moc"
