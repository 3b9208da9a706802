// What the console draws while it walks: --progress=full's bytes, speed and time left, a run
// with --progress=none, and --verbose's list of the kept entries, in archive order at any number
// of threads, beside the bar, with -q, -t and -O. The real executable runs in a temporary folder.

#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;
using Run = testsupport::ProcessResult;

namespace {
// A frame of the progress line as --progress=full draws it, and the spaces that wipe a longer
// one before it.
const QRegularExpression fullFrame(QStringLiteral(
    "\\r\\[([# ]{20})\\] ([ \\d]{2}\\d)%  (\\d+(?:\\.\\d)? (?:bytes?|[kMGTPE]B)) of "
    "(\\d+(?:\\.\\d)? (?:bytes?|[kMGTPE]B))(?:, (\\d+(?:\\.\\d)? (?:bytes?|[kMGTPE]B))/s)?"
    "(?:, (\\d+:\\d\\d(?::\\d\\d)?) left)? *"));
// A frame of the bar alone, or the spaces that wipe the progress line for a path.
const QRegularExpression barOrWipe(QStringLiteral("\\r\\[[# ]{20}\\] [ \\d]{2}\\d%|\\r +\\r"));
} // namespace

class TestConsoleProgress : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fullProgressShowsBytesSpeedAndTimeLeftOnATerminal();
    void barIsTheDefaultAndNoneDrawsNothing_data();
    void barIsTheDefaultAndNoneDrawsNothing();
    void verboseListsTheKeptEntriesInArchiveOrder_data();
    void verboseListsTheKeptEntriesInArchiveOrder();
    void verboseBesideTheContentsListsOnStandardError();

private:
    Run run(const QStringList &arguments) const;
    // A zlib site whose first file is large and decoded on many threads while the small ones after
    // it finish, and one entry that does not decode. The kept paths go to kept, and what -O
    // writes for them to contents.
    void writeSite(QStringList *kept, QByteArray *contents) const;

    std::unique_ptr<QTemporaryDir> work;
};

void TestConsoleProgress::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    QVERIFY(QDir(work->path()).mkdir(QStringLiteral("out")));
}

Run TestConsoleProgress::run(const QStringList &arguments) const
{
    testsupport::ProcessOptions options;
    options.workingDirectory = work->path();
    return testsupport::runKestrune(arguments, options);
}

void TestConsoleProgress::writeSite(QStringList *kept, QByteArray *contents) const
{
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 64 * 1024;
    QByteArray broken = encodeContent("does not decode", options);
    broken[4] = 0x00; // the zlib header's first byte
    const QByteArray large = fixtures::noise(1500000, 7);
    ArchiveWriter writer(options);
    writer.addMetadata().addFile("wp-content/uploads/2024", "large.bin", large);
    *kept = QStringList{QStringLiteral("package.json"),
                        QStringLiteral("wp-content/uploads/2024/large.bin")};
    *contents = packageJson(options) + large;
    for (int i = 0; i < 40; ++i) {
        const QByteArray name = "part-" + QByteArray::number(i) + ".php";
        const QByteArray data = fixtures::text(50 + 40 * i, quint32(i));
        writer.addFile(i % 2 ? "wp-content/plugins/p" : ".", name, data);
        *kept << (i % 2 ? QStringLiteral("wp-content/plugins/p/") : QString()) +
                     QString::fromLatin1(name);
        *contents += data;
        if (i == 20)
            writer.addStored("wp-content", "broken.txt", broken);
    }
    QVERIFY(writer.writeTo(work->filePath(QStringLiteral("site.wpress"))));
}

void TestConsoleProgress::fullProgressShowsBytesSpeedAndTimeLeftOnATerminal()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is needed to drive a pseudo-terminal");
    // Large enough that the walk takes some milliseconds, so that a speed can be measured.
    ArchiveWriter writer;
    writer.addMetadata()
        .addFile("wp-content", "a.bin", fixtures::noise(12000000, 1))
        .addFile("wp-content", "b.bin", fixtures::noise(12000000, 2));
    QVERIFY(writer.writeTo(work->filePath(QStringLiteral("site.wpress"))));
    const qint64 size = QFileInfo(work->filePath(QStringLiteral("site.wpress"))).size();
    QCOMPARE(size / 100000, qint64(240)); // shown as "24.0 MB"

    testsupport::ProcessOptions options;
    options.workingDirectory = work->path();
    const Run helper = testsupport::runProcess(
        python,
        {KESTRUNE_SOURCE_DIR "/tests/support/pty_run.py", "--stdout-on-terminal", "--",
         testsupport::kestruneExecutable(), "-s", "site.wpress", "-d", "out", "--progress=full"},
        options);
    QVERIFY2(helper.finished, qPrintable(helper.error));
    const QJsonObject report = QJsonDocument::fromJson(helper.out).object();
    QCOMPARE(report.value(QStringLiteral("exitCode")).toInt(-1), 0);
    const QString terminal = report.value(QStringLiteral("terminal")).toString();

    // The terminal turns each newline into a carriage return and a newline.
    const QString head = QStringLiteral("File : site.wpress\r\nTo   : out/site\r\n");
    const QString tail = QStringLiteral("\r\nDone. Extracted to: out/site\r\n");
    QVERIFY2(terminal.startsWith(head), qPrintable(terminal.left(200)));
    QVERIFY2(terminal.endsWith(tail), qPrintable(terminal.right(200)));
    const QString frames = terminal.mid(head.size(), terminal.size() - head.size() - tail.size());
    int position = 0;
    int lastPercent = -1;
    QRegularExpressionMatch last;
    while (position < frames.size()) {
        const QRegularExpressionMatch match =
            fullFrame.match(frames, position, QRegularExpression::NormalMatch,
                            QRegularExpression::AnchoredMatchOption);
        QVERIFY2(match.hasMatch(), qPrintable("bad progress line at: " + frames.mid(position, 80)));
        const int percent = match.captured(2).trimmed().toInt();
        QCOMPARE(match.captured(1), QString(percent / 5, '#') + QString(20 - percent / 5, ' '));
        QVERIFY(percent >= lastPercent);
        QCOMPARE(match.captured(4), QStringLiteral("24.0 MB"));
        lastPercent = percent;
        last = match;
        position = match.capturedEnd();
    }
    // The last frame: the whole archive, the speed it was read at, and nothing left.
    QCOMPARE(lastPercent, 100);
    QCOMPARE(last.captured(3), QStringLiteral("24.0 MB"));
    QVERIFY2(!last.captured(5).isEmpty(), qPrintable(last.captured(0)));
    QCOMPARE(last.captured(6), QStringLiteral("0:00"));
    QCOMPARE(report.value(QStringLiteral("stdout")).toString(), QString());
}

void TestConsoleProgress::barIsTheDefaultAndNoneDrawsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("drawn");
    QTest::addColumn<QByteArray>("expectedOut");

    const QStringList extract{"-s", "site.wpress", "-d", "out", "-j4"};
    QTest::newRow("an extraction draws the bar when asked for by name")
        << extract << extract + QStringList{"--progress=bar"} << QByteArray();
    QTest::newRow("a test draws the bar when asked for by name")
        << QStringList{"-t", "site.wpress"} << QStringList{"-t", "site.wpress", "--progress", "bar"}
        << QByteArray();
    QTest::newRow("an extraction without progress keeps its other lines")
        << QStringList() << extract + QStringList{"--progress=none"}
        << QByteArray("File : site.wpress\nTo   : out/site\nDone. Extracted to: out/site\n");
    QTest::newRow("a test without progress keeps its other lines")
        << QStringList() << QStringList{"--progress=none", "-t", "site.wpress"}
        << QByteArray("File : site.wpress\n");
}

// The bar's frames themselves are pinned by the suites of the command line; here, that asking for
// it by name draws it byte for byte as the default does.
void TestConsoleProgress::barIsTheDefaultAndNoneDrawsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, drawn);
    QFETCH(QByteArray, expectedOut);
    QStringList kept;
    QByteArray contents;
    writeSite(&kept, &contents);

    const Run result = run(drawn);
    QVERIFY(result.finished);
    // The entry that does not decode: a test fails, an extraction keeps what it could.
    QCOMPARE(result.status, drawn.contains("-t") ? 1 : 2);
    QVERIFY(result.err.contains("broken.txt"));
    if (arguments.isEmpty()) {
        QCOMPARE(result.out, expectedOut);
        return;
    }
    QVERIFY(result.out.contains("\r[####################] 100%"));
    QVERIFY(QDir(work->filePath(QStringLiteral("out/site"))).removeRecursively());
    const Run byDefault = run(arguments);
    QCOMPARE(byDefault.status, result.status);
    QCOMPARE(result.out, byDefault.out);
    QCOMPARE(result.err, byDefault.err);
}

void TestConsoleProgress::verboseListsTheKeptEntriesInArchiveOrder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("drawsTheBar");

    const QStringList extract{"--verbose", "-s", "site.wpress", "-d", "out"};
    const QByteArray head = "File : site.wpress\nTo   : out/site\n";
    const QByteArray done = "\nDone. Extracted to: out/site\n";
    QTest::newRow("an extraction on one thread, under the bar")
        << extract + QStringList{"-j1"} << head << done << true;
    QTest::newRow("an extraction on four threads, under the bar")
        << extract + QStringList{"-j4"} << head << done << true;
    QTest::newRow("an extraction with the full progress line")
        << extract + QStringList{"-j4", "--progress=full"} << head << done << true;
    QTest::newRow("an extraction without progress")
        << extract + QStringList{"-j4", "--progress=none"} << head
        << QByteArray("Done. Extracted to: out/site\n") << false;
    QTest::newRow("a quiet extraction prints the paths alone")
        << extract + QStringList{"-j4", "-q"} << QByteArray() << QByteArray() << false;
    QTest::newRow("a rescue on four threads")
        << QStringList{"--verbose", "--rescue", "-s", "site.wpress", "-d", "out", "-j4"} << head
        << QByteArray("\nDone. Rescued into: out/site\n") << true;
    QTest::newRow("a test on four threads")
        << QStringList{"--verbose", "-t", "site.wpress", "-j4"}
        << QByteArray("File : site.wpress\n") << QByteArray("\n") << true;
    QTest::newRow("a quiet test on one thread")
        << QStringList{"--verbose", "-t", "site.wpress", "-j1", "-q"} << QByteArray()
        << QByteArray() << false;
}

void TestConsoleProgress::verboseListsTheKeptEntriesInArchiveOrder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(bool, drawsTheBar);
    QStringList kept;
    QByteArray contents;
    writeSite(&kept, &contents);
    const QByteArray listed = kept.join('\n').toUtf8() + '\n';

    const Run result = run(arguments);
    QVERIFY(result.finished);
    // The entry that does not decode is reported, and not listed.
    QVERIFY2(result.err.contains("broken.txt"), result.err.constData());
    // A test fails, an extraction keeps what it could.
    QCOMPARE(result.status, arguments.contains("-t") ? 1 : 2);
    QString out = QString::fromUtf8(result.out);
    if (drawsTheBar) {
        // Each path wipes the progress line and draws it again below itself.
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\\r +\\rpackage.json\\n\\r\\["))),
                 qPrintable(out.left(300)));
        out.remove(fullFrame).remove(barOrWipe);
    }
    QVERIFY2(out.toUtf8().startsWith(head + listed), qPrintable(out));
    QCOMPARE(out.toUtf8().mid(head.size() + listed.size()), tail);
}

// Standard output holds the contents, so the paths go to standard error with the messages, as
// tar's -xvO does; each message comes where its entry stands.
void TestConsoleProgress::verboseBesideTheContentsListsOnStandardError()
{
    QStringList kept;
    QByteArray contents;
    writeSite(&kept, &contents);

    const Run result = run({"-O", "--verbose", "-j4", "site.wpress"});
    QVERIFY(result.finished);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, contents);
    QStringList err = QString::fromUtf8(result.err).split('\n');
    QCOMPARE(err.takeLast(), QString());
    QCOMPARE(err.takeLast(), QStringLiteral("Error: 1 of 43 files could not be extracted."));
    const int message = err.indexOf(QRegularExpression(QStringLiteral("^Error: .*broken\\.txt.*")));
    QCOMPARE(message, kept.indexOf(QStringLiteral("part-20.php")) + 1);
    err.removeAt(message);
    QCOMPARE(err, kept);
}

QTEST_GUILESS_MAIN(TestConsoleProgress)
#include "tst_consoleprogress.moc"
