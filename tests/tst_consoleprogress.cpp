// What the console draws while it walks: --progress=full's bytes, speed and time left, fitted to a
// narrow terminal, a run with --progress=none, and --verbose's list of the kept entries, in archive
// order at any number of threads, as a plain list on a pipe and beside the bar and the messages on
// a terminal, with -q, -t and -O; a stream of unknown size, whose bytes read and speed take the
// bar's place. The real executable runs in a temporary folder; the lines of a stream are drawn
// here, from the session's reports.

#include "app/consoleprogress.h"
#include "archive/run/extractionsession.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <unistd.h>

using namespace testwriter;
using Run = testsupport::ProcessResult;

Q_DECLARE_METATYPE(ProgressStyle)

namespace {
// A frame of the progress line as --progress=full draws it, and the spaces that wipe a longer
// one before it.
const QRegularExpression fullFrame(QStringLiteral(
    "\\r\\[([# ]{20})\\] ([ \\d]{2}\\d)%  (\\d+(?:\\.\\d)? (?:bytes?|[kMGTPE]B)) of "
    "(\\d+(?:\\.\\d)? (?:bytes?|[kMGTPE]B))(?:, (\\d+(?:\\.\\d)? (?:bytes?|[kMGTPE]B))/s)?"
    "(?:, (\\d+:\\d\\d(?::\\d\\d)?) left)? *"));
// A frame of the bar alone, as --progress=bar draws it.
const QRegularExpression barFrame(QStringLiteral("\\r\\[([# ]{20})\\] ([ \\d]{2}\\d)% *"));
// A frame of a stream of unknown size: the bytes read and, once measured, the speed.
const QRegularExpression
    bytesFrame(QStringLiteral("\\r\\d+(?:\\.\\d)? (?:bytes?|[kMGTPE]B) read"
                              "(?:, \\d+(?:\\.\\d)? (?:bytes?|[kMGTPE]B)/s)? *"));
// A frame of the bar alone, or the spaces that wipe the progress line for a path.
const QRegularExpression barOrWipe(QStringLiteral("\\r\\[[# ]{20}\\] [ \\d]{2}\\d%|\\r +\\r"));

// The rows a terminal columns wide shows once it has received text (0: as wide as any line), with
// their trailing spaces trimmed: a carriage return goes back to the start of the row, a character
// past the last column wraps onto the next row.
QStringList screenOf(const QString &text, int columns)
{
    QStringList rows{QString()};
    int row = 0;
    int column = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\r')) {
            column = 0;
            continue;
        }
        if (c == QLatin1Char('\n') || (columns > 0 && column == columns)) {
            if (++row == rows.size())
                rows.append(QString());
            column = 0;
            if (c == QLatin1Char('\n'))
                continue;
        }
        QString &line = rows[row];
        if (line.size() <= column)
            line.resize(column + 1, QLatin1Char(' '));
        line[column++] = c;
    }
    for (QString &line : rows)
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
    if (rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

// What a program run on a pseudo-terminal did: its exit status and what the terminal received,
// one character per byte.
struct TerminalRun
{
    bool finished = false;
    QString error;
    int status = -1;
    QString terminal;
};

bool havePython()
{
    return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
}

// What this process writes to its standard output between start() and end(), which gives it back.
class StdoutCapture
{
public:
    bool start()
    {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        return file.open() && saved >= 0 && ::dup2(file.handle(), STDOUT_FILENO) >= 0;
    }
    QByteArray end()
    {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        file.seek(0);
        return file.readAll();
    }

private:
    QTemporaryFile file;
    int saved = -1;
};

// The environment of a run whose terminal alone tells its width.
QProcessEnvironment withoutColumns()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("COLUMNS"));
    return environment;
}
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
    void verboseOnATerminalListsAboveTheBar_data();
    void verboseOnATerminalListsAboveTheBar();
    void verboseBesideTheContentsListsOnStandardError();
    void fullProgressFitsANarrowTerminal_data();
    void fullProgressFitsANarrowTerminal();
    void unknownSizeLineFitsTheTerminal_data();
    void unknownSizeLineFitsTheTerminal();
    void unknownSizeTakesTheBarsPlaceUntilTheSizeIsKnown_data();
    void unknownSizeTakesTheBarsPlaceUntilTheSizeIsKnown();
    void streamShowsTheBytesReadUntilItsSizeIsKnown_data();
    void streamShowsTheBytesReadUntilItsSizeIsKnown();

private:
    Run run(const QStringList &arguments) const;
    // Runs the executable with standard output and standard error on a pseudo-terminal columns
    // wide (0: of no known width), and standard input read from the file input, if one is named.
    TerminalRun runOnTerminal(const QStringList &arguments, int columns,
                              const QProcessEnvironment &environment,
                              const QString &input = QString()) const;
    // Two entries large enough that the walk takes some milliseconds, so that a speed is measured.
    void writeLargeSite() const;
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

TerminalRun TestConsoleProgress::runOnTerminal(const QStringList &arguments, int columns,
                                               const QProcessEnvironment &environment,
                                               const QString &input) const
{
    TerminalRun result;
    testsupport::ProcessOptions options;
    options.workingDirectory = work->path();
    options.environment = environment;
    const Run helper = testsupport::runProcess(
        QStandardPaths::findExecutable(QStringLiteral("python3")),
        QStringList{QStringLiteral(KESTRUNE_SOURCE_DIR "/tests/support/pty_run.py"),
                    "--stdout-on-terminal", "--columns", QString::number(columns)} +
            (input.isEmpty() ? QStringList() : QStringList{"--stdin", input}) +
            QStringList{"--", testsupport::kestruneExecutable()} + arguments,
        options);
    const QJsonObject report = QJsonDocument::fromJson(helper.out).object();
    result.finished = helper.finished && report.value(QStringLiteral("exitCode")).isDouble();
    result.error = helper.error + QString::fromUtf8(helper.err);
    result.status = report.value(QStringLiteral("exitCode")).toInt(-1);
    result.terminal = report.value(QStringLiteral("terminal")).toString();
    return result;
}

void TestConsoleProgress::writeLargeSite() const
{
    ArchiveWriter writer;
    writer.addMetadata()
        .addFile("wp-content", "a.bin", fixtures::noise(12000000, 1))
        .addFile("wp-content", "b.bin", fixtures::noise(12000000, 2));
    QVERIFY(writer.writeTo(work->filePath(QStringLiteral("site.wpress"))));
    const qint64 size = QFileInfo(work->filePath(QStringLiteral("site.wpress"))).size();
    QCOMPARE(size / 100000, qint64(240)); // shown as "24.0 MB"
}

void TestConsoleProgress::fullProgressShowsBytesSpeedAndTimeLeftOnATerminal()
{
    if (!havePython())
        QSKIP("python3 is needed to drive a pseudo-terminal");
    writeLargeSite();
    const TerminalRun helper =
        runOnTerminal({"-s", "site.wpress", "-d", "out", "--progress=full"}, 0, withoutColumns());
    QVERIFY2(helper.finished, qPrintable(helper.error));
    QCOMPARE(helper.status, 0);
    const QString &terminal = helper.terminal;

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
}

void TestConsoleProgress::barIsTheDefaultAndNoneDrawsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("drawn");
    QTest::addColumn<QByteArray>("expectedOut");

    const QStringList extract{"-s", "site.wpress", "-d", "out", "-j4"};
    QTest::newRow("an extraction draws the bar when asked for by name")
        << extract << extract + QStringList{"--progress=bar"} << QByteArray();
    QTest::newRow("a file's own size goes before the size named for a stream")
        << extract << extract + QStringList{"--stream-size", "1000"} << QByteArray();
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

    // Standard output is a pipe here: the list comes without any progress line.
    const QStringList extract{"--verbose", "-s", "site.wpress", "-d", "out"};
    const QByteArray head = "File : site.wpress\nTo   : out/site\n";
    const QByteArray done = "Done. Extracted to: out/site\n";
    QTest::newRow("an extraction on one thread") << extract + QStringList{"-j1"} << head << done;
    QTest::newRow("an extraction on four threads") << extract + QStringList{"-j4"} << head << done;
    QTest::newRow("an extraction asked for the full progress line")
        << extract + QStringList{"-j4", "--progress=full"} << head << done;
    QTest::newRow("an extraction without progress")
        << extract + QStringList{"-j4", "--progress=none"} << head << done;
    QTest::newRow("a quiet extraction prints the paths alone")
        << extract + QStringList{"-j4", "-q"} << QByteArray() << QByteArray();
    QTest::newRow("a rescue on four threads")
        << QStringList{"--verbose", "--rescue", "-s", "site.wpress", "-d", "out", "-j4"} << head
        << QByteArray("Done. Rescued into: out/site\n");
    QTest::newRow("a test on four threads") << QStringList{"--verbose", "-t", "site.wpress", "-j4"}
                                            << QByteArray("File : site.wpress\n") << QByteArray();
    QTest::newRow("a quiet test on one thread")
        << QStringList{"--verbose", "-t", "site.wpress", "-j1", "-q"} << QByteArray()
        << QByteArray();
}

void TestConsoleProgress::verboseListsTheKeptEntriesInArchiveOrder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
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
    QCOMPARE(result.out, head + listed + tail);
}

void TestConsoleProgress::verboseOnATerminalListsAboveTheBar_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<QStringList>("tail");

    const QStringList extract{"--verbose", "-s", "site.wpress", "-d", "out"};
    const QStringList head{"File : site.wpress", "To   : out/site"};
    const QStringList done{"Done. Extracted to: out/site",
                           "Error: 1 of 43 files could not be extracted."};
    const QString bar = QStringLiteral("[####################] 100%");
    QTest::newRow("an extraction on one thread")
        << extract + QStringList{"-j1"} << 0 << head << QStringList{bar} + done;
    QTest::newRow("an extraction on four threads")
        << extract + QStringList{"-j4"} << 80 << head << QStringList{bar} + done;
    QTest::newRow("an extraction with the full progress line in 40 columns")
        << extract + QStringList{"-j4", "--progress=full"} << 40 << head << QStringList{bar} + done;
    QTest::newRow("a test on four threads")
        << QStringList{"--verbose", "-t", "site.wpress", "-j4"} << 80
        << QStringList{"File : site.wpress"}
        << QStringList{bar, "Test failed: 1 of 43 entries could not be decoded."};
}

// Each path and each message takes the progress line's place, which is drawn again below it: the
// terminal shows the list and the messages, and the bar once, at the bottom.
void TestConsoleProgress::verboseOnATerminalListsAboveTheBar()
{
    if (!havePython())
        QSKIP("python3 is needed to drive a pseudo-terminal");
    QFETCH(QStringList, arguments);
    QFETCH(int, columns);
    QFETCH(QStringList, head);
    QFETCH(QStringList, tail);
    QStringList kept;
    QByteArray contents;
    writeSite(&kept, &contents);

    const TerminalRun result = runOnTerminal(arguments, columns, withoutColumns());
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.status, arguments.contains("-t") ? 1 : 2);
    // The messages are longer than the terminal is wide: the rows are counted as lines.
    QStringList screen = screenOf(result.terminal, 0);
    // The message of the entry that does not decode, after the path kept before it.
    const int message =
        screen.indexOf(QRegularExpression(QStringLiteral("^Error: .*broken\\.txt.*")));
    QCOMPARE(message, head.size() + kept.indexOf(QStringLiteral("part-20.php")) + 1);
    screen.removeAt(message);
    QCOMPARE(screen, head + kept + tail);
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

void TestConsoleProgress::fullProgressFitsANarrowTerminal_data()
{
    QTest::addColumn<bool>("onTerminal");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("columnsVariable");
    QTest::addColumn<QString>("lastFrame");

    const QString bar = QStringLiteral("[####################] 100%");
    QTest::newRow("a terminal of 50 columns keeps the byte counts, not $COLUMNS")
        << true << 50 << QStringLiteral("200") << bar + QStringLiteral("  24.0 MB of 24.0 MB");
    QTest::newRow("a terminal of 30 columns keeps the bar alone") << true << 30 << QString() << bar;
    QTest::newRow("a pipe goes by $COLUMNS")
        << false << 50 << QStringLiteral("50") << bar + QStringLiteral("  24.0 MB of 24.0 MB");
}

// Every frame stays within the last column: the terminal shows one progress line, redrawn, and the
// facts that did not fit are dropped from the right (the same archive's last frame shows the speed
// and the time left where there is room).
void TestConsoleProgress::fullProgressFitsANarrowTerminal()
{
    QFETCH(bool, onTerminal);
    QFETCH(int, columns);
    QFETCH(QString, columnsVariable);
    QFETCH(QString, lastFrame);
    if (onTerminal && !havePython())
        QSKIP("python3 is needed to drive a pseudo-terminal");
    writeLargeSite();
    QProcessEnvironment environment = withoutColumns();
    if (!columnsVariable.isEmpty())
        environment.insert(QStringLiteral("COLUMNS"), columnsVariable);
    const QStringList arguments{"-t", "site.wpress", "--progress=full"};

    QString terminal;
    if (onTerminal) {
        const TerminalRun result = runOnTerminal(arguments, columns, environment);
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.status, 0);
        terminal = result.terminal;
    } else {
        testsupport::ProcessOptions options;
        options.workingDirectory = work->path();
        options.environment = environment;
        const Run result = testsupport::runKestrune(arguments, options);
        QVERIFY(result.finished);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.err, QByteArray());
        terminal = QString::fromUtf8(result.out);
    }
    // The summary below may wrap: the rows are counted as lines, and the frames measured.
    QCOMPARE(screenOf(terminal, 0),
             QStringList({"File : site.wpress", lastFrame,
                          "Test passed: 3 entries (0 decoded, 3 stored without checksum)."}));
    const QStringList frames = terminal.split(QRegularExpression(QStringLiteral("[\\r\\n]")));
    for (const QString &frame : frames)
        QVERIFY2(!frame.startsWith(QLatin1Char('[')) || frame.size() < columns, qPrintable(frame));
}

void TestConsoleProgress::unknownSizeLineFitsTheTerminal_data()
{
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QByteArray>("line");

    const QByteArray whole = "3.0 MB read, 2.5 MB/s";
    QTest::newRow("of no known width") << qint64(2500000) << 0 << whole;
    QTest::newRow("one column wider than the line") << qint64(2500000) << 22 << whole;
    QTest::newRow("as wide as the line drops the speed")
        << qint64(2500000) << 21 << QByteArray("3.0 MB read");
    QTest::newRow("narrower than the bytes keeps them whole")
        << qint64(2500000) << 5 << QByteArray("3.0 MB read");
    QTest::newRow("a speed not yet measured") << qint64(-1) << 0 << QByteArray("3.0 MB read");
}

void TestConsoleProgress::unknownSizeLineFitsTheTerminal()
{
    QFETCH(qint64, speed);
    QFETCH(int, columns);
    QFETCH(QByteArray, line);
    ProgressFacts facts;
    facts.done = 3000000;
    facts.total = -1;
    facts.bytesPerSecond = speed;
    QCOMPARE(fullLine(facts, columns), line);
}

void TestConsoleProgress::unknownSizeTakesTheBarsPlaceUntilTheSizeIsKnown_data()
{
    QTest::addColumn<ProgressStyle>("style");
    QTest::addColumn<QByteArray>("drawn");

    const QByteArray stream = "\r3.0 MB read, 2.5 MB/s";
    const QByteArray whole = "\r[####################] 100%";
    QTest::newRow("the bar, drawn again at the end at the percentage it showed before")
        << ProgressStyle::Bar
        << "\r[########            ]  40%" + whole + stream + QByteArray(6, ' ') + whole;
    QTest::newRow("the full line, its bar dropped while the size is unknown")
        << ProgressStyle::Full
        << "\r[########            ]  40%  400 bytes of 1.0 kB" + stream + QByteArray(27, ' ') +
               whole + "  1.0 kB of 1.0 kB   ";
}

// A stream whose named size was right up to its last byte and then went on: the percentage, the
// bytes read once it passed the size, and at its end the whole.
void TestConsoleProgress::unknownSizeTakesTheBarsPlaceUntilTheSizeIsKnown()
{
    QFETCH(ProgressStyle, style);
    QFETCH(QByteArray, drawn);
    qunsetenv("COLUMNS");
    ExtractionSession session{ExtractionSession::Request()};
    ConsoleProgress progress(style, nullptr);
    progress.follow(session);
    ProgressFacts known;
    known.done = 400;
    known.total = 1000;
    ProgressFacts whole = known;
    whole.done = 1000;
    ProgressFacts stream;
    stream.done = 3000000;
    stream.total = -1;
    stream.bytesPerSecond = 2500000;

    StdoutCapture capture;
    QVERIFY(capture.start());
    emit session.progress(40.0f);
    emit session.progressFacts(known);
    emit session.progress(100.0f);
    emit session.progressFacts(stream);
    emit session.progress(100.0f);
    emit session.progressFacts(whole);
    QCOMPARE(capture.end(), drawn);
}

void TestConsoleProgress::streamShowsTheBytesReadUntilItsSizeIsKnown_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("namedPercent"); // the size named, in percent of the archive's; 0: none
    QTest::addColumn<int>("bytesFramesFrom"); // -1: none; else the bytes read from frame N on

    QTest::newRow("the bar of a stream of unknown size gives way to the bytes read")
        << "bar" << 0 << 0;
    QTest::newRow("the full line of a stream of unknown size gives way to the bytes read")
        << "full" << 0 << 0;
    QTest::newRow("a stream of the size named shows its percentage") << "bar" << 100 << -1;
    QTest::newRow("a stream longer than the size named shows the bytes read past it")
        << "full" << 50 << 1;
}

// The whole stream read, its last frame is the bar at 100 percent, as a file's run ends; no frame
// shows more than the whole.
void TestConsoleProgress::streamShowsTheBytesReadUntilItsSizeIsKnown()
{
    if (!havePython())
        QSKIP("python3 is needed to drive a pseudo-terminal");
    QFETCH(QString, style);
    QFETCH(int, namedPercent);
    QFETCH(int, bytesFramesFrom);
    writeLargeSite();
    const QString archive = work->filePath(QStringLiteral("site.wpress"));
    QStringList arguments{"-s", "-", "-d", "out", "--progress=" + style};
    if (namedPercent > 0)
        arguments << "--stream-size"
                  << QString::number(QFileInfo(archive).size() * namedPercent / 100);
    const TerminalRun result = runOnTerminal(arguments, 0, withoutColumns(), archive);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.status, 0);

    // The frames stand between the lines that name the source and the folder, and the summary.
    const QString &terminal = result.terminal;
    const int head = terminal.indexOf(QStringLiteral("\r\n"), terminal.indexOf("To   :")) + 2;
    const int tail = terminal.lastIndexOf(QStringLiteral("\r\nDone."));
    QVERIFY2(head > 1 && tail > head, qPrintable(terminal.left(300)));
    const QString frames = terminal.mid(head, tail - head);
    const QRegularExpression &sized = style == QLatin1String("full") ? fullFrame : barFrame;
    QString kinds; // a frame each: % for a percentage, b for the bytes read
    int lastPercent = -1;
    for (int position = 0; position < frames.size();) {
        const auto at = [&](const QRegularExpression &frame) {
            return frame.match(frames, position, QRegularExpression::NormalMatch,
                               QRegularExpression::AnchoredMatchOption);
        };
        const QRegularExpressionMatch percent = at(sized);
        const QRegularExpressionMatch bytes = at(bytesFrame);
        QVERIFY2(percent.hasMatch() || bytes.hasMatch(),
                 qPrintable("bad progress line at: " + frames.mid(position, 80)));
        if (percent.hasMatch()) {
            lastPercent = percent.captured(2).trimmed().toInt();
            QVERIFY(lastPercent <= 100);
        }
        kinds += QLatin1Char(percent.hasMatch() ? '%' : 'b');
        position = (percent.hasMatch() ? percent : bytes).capturedEnd();
    }
    QVERIFY2(kinds.size() >= 2, qPrintable(frames));
    QCOMPARE(kinds.back(), QLatin1Char('%'));
    QCOMPARE(lastPercent, 100);
    kinds.chop(1);
    const int firstBytes = int(kinds.indexOf(QLatin1Char('b')));
    if (bytesFramesFrom < 0) {
        QCOMPARE(firstBytes, -1);
        return;
    }
    QVERIFY2(firstBytes >= bytesFramesFrom, qPrintable(kinds));
    // Once the size is unknown it stays so until the end.
    QCOMPARE(kinds.mid(firstBytes), QString(kinds.size() - firstBytes, QLatin1Char('b')));
}

QTEST_GUILESS_MAIN(TestConsoleProgress)
#include "tst_consoleprogress.moc"
