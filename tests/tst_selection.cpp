// Choosing entries with patterns and -x, writing their contents to standard output with -O, the
// stored modification times and the JSON listing, as a user meets them on the command line: the
// real executable runs in a temporary folder and what it prints and leaves is compared exactly.
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;
using Run = testsupport::ProcessResult;

// QTest keeps the values of a data row as meta types, so a column of Options and its QFETCH need
// this declaration.
Q_DECLARE_METATYPE(Options)

namespace {

// One archive entry as raw bytes. The names are not QString because the archive stores bytes;
// tests convert them from UTF-8 where they compare paths.
struct Entry
{
    QByteArray prefix;
    QByteArray name;
    QByteArray data;
    // An entry without a prefix lies at the root and gets no leading slash: "" and "index.php"
    // give "index.php".
    QByteArray path() const { return prefix.isEmpty() ? name : prefix + '/' + name; }
};

// A small site with folders at several depths, non-ASCII names and the metadata entry.
QVector<Entry> siteEntries(const Options &options)
{
    // The order here is the archive order that the expected paths and streams follow, and other
    // tests rely on positions: entries[2] is database.sql, and an insertion at 3 comes right after
    // it. The logo's length of 10 is given explicitly because its data holds a zero byte, at which
    // a plain C string would end.
    return {
        {"", "package.json", testwriter::packageJson(options)},
        {"", "index.php", "<?php // front\n"},
        {"", "database.sql", "CREATE TABLE wp_posts (id INT);\n"},
        {"wp-content/themes/twenty", "style.css", "body { color: black }\n"},
        {"wp-content/themes/twenty", "index.php", "<?php // twenty\n"},
        {"wp-content/themes/dark", "style.css", "body { color: white }\n"},
        {"wp-content/uploads/2024/05", "logo.png", QByteArray("\x89PNG\r\n\x1a\n\0\xff", 10)},
        {"wp-content/uploads/2024", "photo-1.jpg", fixtures::noise(3000, 7)},
        {"wp-content/uploads/caf\xc3\xa9", "na\xc3\xafve.txt", "accents\n"},
    };
}

QByteArray archiveOf(const QVector<Entry> &entries, const Options &options)
{
    ArchiveWriter writer(options);
    for (const Entry &entry : entries) {
        // The writer makes the metadata entry itself, so entry.data is not used for it. The
        // expected bytes match because siteEntries() calls packageJson() with options of the same
        // value; pass the same options to both functions.
        if (entry.name == "package.json")
            writer.addMetadata();
        else
            writer.addFile(entry.prefix, entry.name, entry.data);
    }
    return writer.bytes();
}

// The default password is empty, which the tests here treat as an archive without encryption.
Options optionsOf(Compression compression, const QString &password = QString())
{
    Options options;
    options.compression = compression;
    options.password = password;
    return options;
}

} // namespace

class TestSelection : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void patternsChooseTheSameEntriesInEveryMode_data();
    void patternsChooseTheSameEntriesInEveryMode();
    void theContentsGoToStandardOutputByteForByte_data();
    void theContentsGoToStandardOutputByteForByte();
    void aClosedOrFailingOutputEndsTheRun_data();
    void aClosedOrFailingOutputEndsTheRun();
    void thePromptAsksTheTerminalWhileStandardInputIsInUse();
    void storedTimesAreRestoredAndListed_data();
    void storedTimesAreRestoredAndListed();
    void theJsonListingHoldsEveryEntry();
    void meaninglessCombinationsAreRefused_data();
    void meaninglessCombinationsAreRefused();
    void theHelpDescribesTheSelection();

private:
    Run run(const QStringList &arguments, const QByteArray &input = QByteArray());
    QString path(const QString &relative) const { return work->filePath(relative); }
    void write(const QString &relative, const QByteArray &bytes);

    // Replaced by init() for each row, so a test can state exactly what the folder holds at its
    // end.
    std::unique_ptr<QTemporaryDir> work;
    // Lives as long as the test object and is shared by the runs. Being outside the work folder,
    // whatever a run puts here does not appear in entriesBelow(work->path()).
    QTemporaryDir runtime;
};

void TestSelection::init()
{
    // The assignment destroys the previous QTemporaryDir, which removes that folder with what the
    // last row left in it.
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
}

Run TestSelection::run(const QStringList &arguments, const QByteArray &input)
{
    testsupport::ProcessOptions options;
    options.workingDirectory = work->path();
    // The program gets a private runtime folder in place of the one of the user's session, so the
    // tests do not depend on what that session holds.
    options.environment.insert("XDG_RUNTIME_DIR", runtime.path());
    options.input = input;
    return testsupport::runKestrune(arguments, options);
}

void TestSelection::write(const QString &relative, const QByteArray &bytes)
{
    // The file is closed, and its buffer flushed, when this object goes out of scope, so the bytes
    // are on disk once write() returns. A failed check leaves this helper but not the calling
    // test, which goes on with the failure recorded.
    QFile file(path(relative));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// ---------------------------------------------------------------------------------------------

void TestSelection::patternsChooseTheSameEntriesInEveryMode_data()
{
    QTest::addColumn<QStringList>("selection"); // patterns and -x options, after the archive
    QTest::addColumn<QStringList>("chosen");    // paths, in archive order
    QTest::addColumn<QStringList>("unmatched");

    const QString cafe = QString::fromUtf8("wp-content/uploads/caf\xc3\xa9/na\xc3\xafve.txt");
    QTest::newRow("a file") << QStringList{"database.sql"} << QStringList{"database.sql"}
                            << QStringList();
    // The metadata entry is matched by name like the others; the other rows with a pattern to
    // choose by do not name it and so expect it to be absent.
    QTest::newRow("the metadata entry only when chosen")
        << QStringList{"package.json"} << QStringList{"package.json"} << QStringList();
    // The pattern names no file, only a folder, and takes both the file directly in it and the one
    // a level deeper in 05.
    QTest::newRow("a folder chooses everything below it")
        << QStringList{"wp-content/uploads/2024"}
        << QStringList{"wp-content/uploads/2024/05/logo.png", "wp-content/uploads/2024/photo-1.jpg"}
        << QStringList();
    QTest::newRow("a folder written with ./ and a trailing slash")
        << QStringList{"./wp-content/themes/dark/"}
        << QStringList{"wp-content/themes/dark/style.css"} << QStringList();
    QTest::newRow("* within one folder name")
        << QStringList{"wp-content/themes/*/style.css"}
        << QStringList{"wp-content/themes/twenty/style.css", "wp-content/themes/dark/style.css"}
        << QStringList();
    // The style sheets lie two folders below wp-content, as in themes/twenty, while * can stand
    // for one folder name. The pattern therefore counts as unmatched and the run chooses nothing.
    QTest::newRow("* does not cross folders")
        << QStringList{"wp-content/*/style.css"} << QStringList()
        << QStringList{"wp-content/*/style.css"};
    // The first pattern reaches the sheets three folders down, the second the photo two folders
    // below wp-content. Together they choose the union, in archive order.
    QTest::newRow("** across folders")
        << QStringList{"**/style.css", "wp-content/**/*.jpg"}
        << QStringList{"wp-content/themes/twenty/style.css", "wp-content/themes/dark/style.css",
                       "wp-content/uploads/2024/photo-1.jpg"}
        << QStringList();
    // A pattern has to cover the whole name: "index.ph" is not taken as the beginning of
    // index.php. As the other pattern does choose a file, this row expects status 2.
    QTest::newRow("? is one character")
        << QStringList{"wp-content/uploads/2024/photo-?.jpg", "index.ph"}
        << QStringList{"wp-content/uploads/2024/photo-1.jpg"} << QStringList{"index.ph"};
    // [a-e]* accepts dark and rejects twenty. [!a-h]*.php accepts index.php, whose "i" is outside
    // the range; the index.php below twenty stays out because * does not cross folders. The result
    // follows the archive, not the order of the patterns.
    QTest::newRow("[...] a set, a range and its complement")
        << QStringList{"wp-content/themes/[a-e]*/style.css", "[!a-h]*.php"}
        << QStringList{"index.php", "wp-content/themes/dark/style.css"} << QStringList();
    QTest::newRow("-x leaves entries out of everything")
        << QStringList{"-x", "wp-content/uploads", "--exclude", "**/*.php"}
        << QStringList{"package.json", "database.sql", "wp-content/themes/twenty/style.css",
                       "wp-content/themes/dark/style.css"}
        << QStringList();
    // The excluded pattern matches the folder twenty itself, and what lies below the folder goes
    // with it.
    QTest::newRow("-x within a chosen folder")
        << QStringList{"wp-content/themes", "-x", "**/twenty"}
        << QStringList{"wp-content/themes/dark/style.css"} << QStringList();
    // A pattern is judged by what remains after -x: index.php exists in the archive but is
    // reported as matching nothing.
    QTest::newRow("a pattern left out entirely matches nothing")
        << QStringList{"index.php", "-x", "index.php"} << QStringList() << QStringList{"index.php"};
    // Each accented letter takes two bytes in UTF-8, yet one ? covers it, so matching works on
    // characters. Both patterns choose the same entry, which is expected once.
    QTest::newRow("non-ASCII names, literally and by ?")
        << QStringList{QString::fromUtf8("wp-content/uploads/caf\xc3\xa9"),
                       "wp-content/uploads/caf?/na?ve.txt"}
        << QStringList{cafe} << QStringList();
    QTest::newRow("one pattern matches, the other does not")
        << QStringList{"database.sql", "nothing.sql"} << QStringList{"database.sql"}
        << QStringList{"nothing.sql"};
}

// One selection, four modes: the tree an extraction leaves, the paths -l prints, the count -t
// decodes and the bytes -O writes all come from the same chosen entries.
void TestSelection::patternsChooseTheSameEntriesInEveryMode()
{
    QFETCH(QStringList, selection);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, unmatched);

    const Options options = optionsOf(Compression::Zlib);
    const QVector<Entry> entries = siteEntries(options);
    write("site.wpress", archiveOf(entries, options));
    QVERIFY(QDir(work->path()).mkdir("out"));
    FileTree expectedTree;
    QByteArray expectedStream;
    // Walking the archive rather than the chosen list puts the expected stream in archive order,
    // whatever the order of the patterns.
    for (const Entry &entry : entries) {
        if (chosen.contains(QString::fromUtf8(entry.path()))) {
            expectedTree.insert(QString::fromUtf8(entry.path()), entry.data);
            expectedStream += entry.data;
        }
    }
    // One line per unmatched pattern, in the order given. The same text is expected on standard
    // error from each of the four modes.
    QByteArray expectedErr;
    for (const QString &pattern : unmatched)
        expectedErr += "Error: no entry matches '" + pattern.toUtf8() + "'\n";
    // A pattern that matched nothing fails the run only when nothing was chosen at all.
    const int status = unmatched.isEmpty() ? 0 : chosen.isEmpty() ? 1 : 2;

    // The run extracts into a folder named after the archive, so site.wpress ends up in out/site.
    const Run extracted = run(QStringList{"-q", "site.wpress", "-d", "out"} + selection);
    QVERIFY2(extracted.finished, qPrintable(extracted.error));
    QCOMPARE(extracted.err, expectedErr);
    QCOMPARE(extracted.status, status);
    if (chosen.isEmpty())
        QVERIFY2(!QFileInfo::exists(path("out/site")), "a run that chose nothing leaves no folder");
    else
        QCOMPARE(filesBelow(path("out/site")), expectedTree);

    const Run listed = run(QStringList{"-l", "site.wpress"} + selection);
    QVERIFY2(listed.finished, qPrintable(listed.error));
    QCOMPARE(listed.err, expectedErr);
    QCOMPARE(listed.status, status);
    QStringList listedPaths;
    const QList<QByteArray> lines = listed.out.split('\n');
    // The first line is the header and the last the summary, and the final newline makes split()
    // add an empty item. Two entries give 4 lines and 5 items, so the loop reads items 1 and 2.
    // Empty output gives one item and the loop does not run. Taking the last word as the path
    // works because no path in siteEntries() contains a space.
    for (int i = 1; i < lines.size() - 2; ++i)
        listedPaths << QString::fromUtf8(lines[i].trimmed().split(' ').last());
    QCOMPARE(listedPaths, chosen);

    // The archive is named with -s here, so the words that follow are patterns or -x options.
    const Run tested = run(QStringList{"-q", "-t", "-s", "site.wpress"} + selection);
    QVERIFY2(tested.finished, qPrintable(tested.error));
    // The metadata entry is stored as it is.
    const int stored = chosen.contains("package.json") ? 1 : 0;
    // Four chosen entries with the metadata among them give "Test passed: 4 entries (3 decoded, 1
    // stored without checksum)."; one ordinary file gives "Test passed: 1 entry decoded."
    QByteArray summary = "Test passed: " + QByteArray::number(chosen.size()) +
                         (chosen.size() == 1 ? " entry" : " entries");
    summary += stored ? " (" + QByteArray::number(chosen.size() - stored) +
                            " decoded, 1 stored without checksum).\n"
                      : QByteArray(" decoded.\n");
    // A test that chose nothing has no pass to tell.
    if (chosen.isEmpty())
        summary.clear();
    // The summary is expected on standard error even with -q, ahead of the lines for unmatched
    // patterns.
    QCOMPARE(tested.err, summary + expectedErr);
    QCOMPARE(tested.status, status);

    const Run streamed = run(QStringList{"-O", "site.wpress"} + selection);
    QVERIFY2(streamed.finished, qPrintable(streamed.error));
    QCOMPARE(streamed.err, expectedErr);
    QCOMPARE(streamed.status, status);
    // The contents follow one another with no separator or name between them, and nothing else may
    // reach standard output.
    QCOMPARE(streamed.out, expectedStream);
}

// ---------------------------------------------------------------------------------------------

void TestSelection::theContentsGoToStandardOutputByteForByte_data()
{
    QTest::addColumn<Options>("options");
    QTest::addColumn<QString>("jobs");

    // Two thread counts times four encodings make eight rows. The expected bytes follow from the
    // entries alone, so a row with 4 threads must give the same order as one with 1.
    for (const QString &jobs : {QString("1"), QString("4")}) {
        QTest::addRow("zlib, %s threads", qPrintable(jobs)) << optionsOf(Compression::Zlib) << jobs;
        QTest::addRow("bzip2, %s threads", qPrintable(jobs))
            << optionsOf(Compression::Bzip2) << jobs;
        QTest::addRow("encrypted, %s threads", qPrintable(jobs))
            << optionsOf(Compression::None, "pw") << jobs;
        QTest::addRow("encrypted zlib, %s threads", qPrintable(jobs))
            << optionsOf(Compression::Zlib, "pw") << jobs;
    }
}

// Several entries of many chunks each, in archive order, and nothing made on disk.
void TestSelection::theContentsGoToStandardOutputByteForByte()
{
    QFETCH(Options, options);
    QFETCH(QString, jobs);

    QVector<Entry> entries = siteEntries(options);
    // The large entry goes between database.sql and the small theme files, so with four threads
    // the small ones could be decoded before it is done; the output must still keep the archive's
    // order.
    entries.insert(3, {"wp-content/uploads", "big.bin", fixtures::noise(1300 * 1000, 3)});
    entries.append({"wp-content/uploads", "text.txt", fixtures::text(2000 * 1000, 4)});
    // An entry without content adds nothing to the expected stream, but the run must still get
    // past it and succeed.
    entries.append({"", "empty.txt", QByteArray()});
    write("site.wpress", archiveOf(entries, options));
    QByteArray expected;
    for (const Entry &entry : entries)
        expected += entry.data;

    QStringList arguments{"-O", "-j", jobs, "site.wpress"};
    // The password is given as an argument for the encrypted rows, so these runs have no reason to
    // ask for one.
    if (!options.password.isEmpty())
        arguments << "-p" << options.password;
    const Run result = run(arguments);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    // Comparing the sizes first reports a short or long output as two numbers. The contents, over
    // 3 MB, are then checked with a plain comparison.
    QCOMPARE(result.out.size(), expected.size());
    QVERIFY(result.out == expected);
    // The archive is still the sole entry in the working folder, so -O has left no output folder
    // or temporary file there.
    QCOMPARE(entriesBelow(work->path()), QStringList{"site.wpress"});
}

// ---------------------------------------------------------------------------------------------

void TestSelection::aClosedOrFailingOutputEndsTheRun_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<QString>("consumer"); // what standard output goes into
    QTest::addColumn<QByteArray>("expectedErr");
    QTest::addColumn<int>("expectedStatus");

    // head leaves after 1000 bytes, and the next write to the closed pipe raises SIGPIPE: the
    // shell reports 128 + 13 = 141, with nothing on standard error. On Linux, a write to /dev/full
    // fails with "No space left on device", which is an ordinary error with a message and status
    // 1.
    for (const QString &jobs : {QString("1"), QString("4")}) {
        QTest::addRow("a pipe closed early, %s threads", qPrintable(jobs))
            << jobs << "| head -c 1000 >/dev/null" << QByteArray() << 141;
        QTest::addRow("a full device, %s threads", qPrintable(jobs))
            << jobs << ">/dev/full"
            << QByteArray("Error: cannot write to standard output (No space left on device)\n")
            << 1;
    }
}

void TestSelection::aClosedOrFailingOutputEndsTheRun()
{
    QFETCH(QString, jobs);
    QFETCH(QString, consumer);
    QFETCH(QByteArray, expectedErr);
    QFETCH(int, expectedStatus);

    // It has to be bash itself: PIPESTATUS, which the script reads, is not part of the standard
    // shell.
    const QString bash = QStandardPaths::findExecutable("bash");
    if (bash.isEmpty())
        QSKIP("bash is needed to build the pipeline");
    ArchiveWriter writer(optionsOf(Compression::Zlib));
    writer.addMetadata();
    // Six files of 4000000 bytes make 24 MB, far more than a pipe buffers, so the program is still
    // writing when head has gone.
    for (int i = 0; i < 6; ++i)
        writer.addFile("wp-content", "part" + QByteArray::number(i),
                       fixtures::text(4000 * 1000, i));
    write("site.wpress", writer.bytes());

    // These options apply to bash, and kestrune inherits the folder and environment from it, so
    // the relative site.wpress resolves. The program's path is passed as $0 and quoted in the
    // script, so spaces in it do no harm.
    testsupport::ProcessOptions options;
    options.workingDirectory = work->path();
    options.environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // The status of kestrune itself, not of the last command of the pipeline.
    const Run result = testsupport::runProcess(
        bash,
        {"-c", "\"$0\" -O -j " + jobs + " site.wpress " + consumer + "; echo ${PIPESTATUS[0]}",
         testsupport::kestruneExecutable()},
        options);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.err, expectedErr);
    // The archive's contents go to the consumer, so the echoed status is the one thing left on
    // standard output, for example "141" and a newline.
    QCOMPARE(result.out, QByteArray::number(expectedStatus) + '\n');
    QCOMPARE(entriesBelow(work->path()), QStringList{"site.wpress"});
}

// -O's standard output is the pipe and its standard input a file: the password is still asked on
// the terminal, not read from either.
void TestSelection::thePromptAsksTheTerminalWhileStandardInputIsInUse()
{
    // The prompt needs a real terminal, which QTest has no means to offer; the Python helper runs
    // the program on a pseudo-terminal and reports what happened as JSON.
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is needed to drive a pseudo-terminal");
    const Options options = optionsOf(Compression::Zlib, "s3cret");
    const QVector<Entry> entries = siteEntries(options);
    write("site.wpress", archiveOf(entries, options));
    // The file's text differs from the password, so a program that read its password from standard
    // input would not decrypt the entry.
    write("input.sql", "SELECT 'not a password';\n");

    testsupport::ProcessOptions processOptions;
    processOptions.workingDirectory = work->path();
    processOptions.environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // The text after --send is for the terminal, the file after --stdin becomes standard input,
    // and what follows "--" is the command to run.
    const Run helper = testsupport::runProcess(
        python,
        {QStringLiteral(KESTRUNE_SOURCE_DIR "/tests/support/pty_run.py"), "--send", "s3cret\n",
         "--stdin", path("input.sql"), "--", testsupport::kestruneExecutable(), "-O", "site.wpress",
         "database.sql"},
        processOptions);
    QVERIFY2(helper.finished, qPrintable(helper.error));
    const QJsonObject report = QJsonDocument::fromJson(helper.out).object();
    // A missing key reads as false, so this line alone would pass on an empty report; the checks
    // for true values below would then fail.
    QVERIFY(!report.value("timedOut").toBool());
    QVERIFY(report.value("prompted").toBool());
    QVERIFY(report.value("echoOffWhenSent").toBool());
    QVERIFY(report.value("echoRestored").toBool());
    // The terminal turns the newline into a carriage return and a newline. The exact comparison
    // also shows that the password was not echoed.
    QCOMPARE(report.value("terminal").toString(), QString("Password: \r\n"));
    // entries[2] is database.sql, the entry named in the command, so a change to the order in
    // siteEntries() must be carried over here.
    QCOMPARE(report.value("stdout").toString().toLatin1(), entries[2].data);
    QCOMPARE(report.value("exitCode").toInt(), 0);
}

// ---------------------------------------------------------------------------------------------

void TestSelection::storedTimesAreRestoredAndListed_data()
{
    QTest::addColumn<QByteArray>("field"); // the 12 bytes after the size, zero-padded
    QTest::addColumn<qint64>("stored");    // the time it holds; -1: none

    QTest::newRow("decimal seconds") << QByteArray("1714564800") << qint64(1714564800);
    // Ten digits and two spaces fill the 12 bytes completely, so the number has to be read without
    // a zero byte to end it.
    QTest::newRow("padded with spaces") << QByteArray(" 1262304000 ") << qint64(1262304000);
    QTest::newRow("one second after 1970") << QByteArray("1") << qint64(1);
    // 7258118400 is the first second of 2200 in UTC. The value one below is kept and the next row,
    // at the limit itself, counts as no time. Both exceed 32 bits, so a narrower type would cut
    // them.
    QTest::newRow("the last second before 2200") << QByteArray("7258118399") << qint64(7258118399);
    QTest::newRow("2200 is not plausible") << QByteArray("7258118400") << qint64(-1);
    QTest::newRow("zero") << QByteArray("0") << qint64(-1);
    // The sign and ten digits fit the field, so this row is refused for its sign and not for being
    // cut short.
    QTest::newRow("a sign") << QByteArray("-1714564800") << qint64(-1);
    QTest::newRow("trailing letters") << QByteArray("1714564800x") << qint64(-1);
    QTest::newRow("not a number") << QByteArray("\x01\x02garbage") << qint64(-1);
    // The empty value is padded to twelve zero bytes, the same as an entry for which no time was
    // set.
    QTest::newRow("all zero bytes") << QByteArray() << qint64(-1);
}

void TestSelection::storedTimesAreRestoredAndListed()
{
    QFETCH(QByteArray, field);
    QFETCH(qint64, stored);

    ArchiveWriter writer;
    writer.addMetadata(); // no time: the column shows a dash for it
    // The field has to be set before addFile(), which writes the entry with it.
    writer.setMtimeField(field).addFile("wp-content", "a.txt", "dated\n");
    write("site.wpress", writer.bytes());
    QVERIFY(QDir(work->path()).mkdir("out"));
    QVERIFY(QDir(work->path()).mkdir("now"));

    const Run listed = run({"-l", "site.wpress"});
    QCOMPARE(listed.status, 0);
    const QByteArray json = testwriter::packageJson(Options());
    // The size column is as wide as its largest number, here that of package.json, and the 6 bytes
    // of "dated" with its newline are aligned to the right under it.
    const QByteArray sizes[] = {
        QByteArray::number(json.size()),
        QByteArray("6").rightJustified(QByteArray::number(json.size()).size())};
    const QByteArray summary = "2 entries, " + QByteArray::number(json.size() + 6) + " bytes\n";
    if (stored > 0) {
        const QByteArray date = QDateTime::fromSecsSinceEpoch(stored, Qt::UTC)
                                    .toString("yyyy-MM-dd HH:mm:ss")
                                    .toLatin1();
        // A date in this form takes 19 characters, so the dash that stands for a missing time is
        // followed by 18 spaces to keep the paths in one column.
        QCOMPARE(listed.out, "Encrypted: no, compression: none\n" + sizes[0] + "  -" +
                                 QByteArray(18, ' ') + "  package.json\n" + sizes[1] + "  " + date +
                                 "  wp-content/a.txt\n" + summary);
    } else {
        // No entry holds a time: the listing is as it always was.
        QCOMPARE(listed.out, "Encrypted: no, compression: none\n" + sizes[0] + "  package.json\n" +
                                 sizes[1] + "  wp-content/a.txt\n" + summary);
    }

    // Taken before the runs in whole seconds. The comparisons below allow one second less, since a
    // file system's clock may lag slightly behind this one.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(run({"-q", "site.wpress", "-d", "out"}).status, 0);
    // The same archive goes into a second folder without its stored times, so both results can be
    // compared side by side.
    QCOMPARE(run({"-q", "--no-mtime", "site.wpress", "-d", "now"}).status, 0);
    // A failed stat gives -2, which equals no stored time in the rows and lies below before - 1,
    // so a missing file fails whichever check uses it.
    const auto mtimeOf = [](const QString &file) {
        struct stat st = {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? qint64(st.st_mtime) : -2;
    };
    const qint64 restored = mtimeOf(path("out/site/wp-content/a.txt"));
    if (stored > 0)
        QCOMPARE(restored, stored);
    else
        QVERIFY2(restored >= before - 1, "a field that does not parse leaves the time of writing");
    // The metadata entry holds no time of its own and must not take over that of the dated file
    // beside it.
    QVERIFY(mtimeOf(path("out/site/package.json")) >= before - 1);
    QVERIFY(mtimeOf(path("now/site/wp-content/a.txt")) >= before - 1);
}

// ---------------------------------------------------------------------------------------------

void TestSelection::theJsonListingHoldsEveryEntry()
{
    const Options options = optionsOf(Compression::Bzip2, "pw");
    struct Named
    {
        QByteArray prefix, name, mtime;
    };
    // The third entry has a byte that is not UTF-8 in both its folder and its name; the fourth
    // holds a tab, a newline and an escape character; the fifth needs JSON escapes for its quote
    // and backslash. An empty time means that the entry has none.
    const QVector<Named> named = {
        {"", "package.json", ""},
        {"wp-content", "caf\xc3\xa9.txt", "1714564800"},
        {"wp-content/bad\xff", "name\xfe.txt", ""},
        {"wp-content", "tab\there\nand\x1b[31mred", "1262304000"},
        {"wp-content", "quote\"back\\slash", ""},
    };
    ArchiveWriter writer(options);
    QVector<qint64> sizes;
    for (const Named &entry : named) {
        // Set on every pass, an empty value included, so that a time does not carry over from one
        // entry to the next.
        writer.setMtimeField(entry.mtime);
        if (entry.name == "package.json") {
            writer.addMetadata();
            sizes << testwriter::packageJson(options).size();
        } else {
            // Encoded here and added as it is, so the size noted for the comparison is that of the
            // very bytes in the archive, after compression and encryption.
            const QByteArray stored = testwriter::encodeContent(entry.name + " content", options);
            writer.addStored(entry.prefix, entry.name, stored);
            sizes << stored.size();
        }
    }
    write("site.wpress", writer.bytes());

    // Listing needs no password.
    const Run result = run({"-l", "--json", "site.wpress"});
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(result.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(document.value("encrypted").toBool(), true);
    QCOMPARE(document.value("compression").toString(), QString("bzip2"));
    QCOMPARE(document.value("complete").toBool(), true);
    QCOMPARE(document.value("entryCount").toInt(), named.size());
    qint64 total = 0;
    for (const qint64 size : sizes)
        total += size;
    // Qt gives JSON numbers as doubles, which hold whole numbers exactly up to 2^53, far above
    // these sizes.
    QCOMPARE(qint64(document.value("storedTotal").toDouble()), total);
    // The total of the real sizes is left out for the same reason as the size of a single entry
    // below.
    QVERIFY(!document.contains("sizeTotal"));
    const QJsonArray entries = document.value("entries").toArray();
    QCOMPARE(entries.size(), named.size());
    for (int i = 0; i < named.size(); ++i) {
        const QJsonObject entry = entries[i].toObject();
        const QByteArray raw =
            named[i].prefix.isEmpty() ? named[i].name : named[i].prefix + '/' + named[i].name;
        // Decoding puts a replacement character in place of an invalid byte, so the way back gives
        // other bytes: "\xff" returns as EF BF BD and the comparison is false.
        const bool utf8 = QString::fromUtf8(raw).toUtf8() == raw;
        // Valid UTF-8 is the path itself; other bytes are given exactly beside the shown path.
        if (utf8) {
            QCOMPARE(entry.value("path").toString(), QString::fromUtf8(raw));
            QVERIFY(!entry.contains("pathBase64"));
        } else {
            QCOMPARE(QByteArray::fromBase64(entry.value("pathBase64").toString().toLatin1()), raw);
            // Of the five names, just the third takes this branch, so its shown path can be
            // written out: each invalid byte appears as a backslash, an x and two hex digits.
            QCOMPARE(entry.value("path").toString(), QString("wp-content/bad\\xff/name\\xfe.txt"));
        }
        // An encrypted archive's real sizes are known only once decoded (--sizes).
        QCOMPARE(qint64(entry.value("stored").toDouble()), sizes[i]);
        QVERIFY(!entry.contains("size"));
        // A missing time leaves the key out altogether. A stored 1714564800 is expected as
        // 2024-05-01T12:00:00Z, in UTC whatever the local time zone.
        if (named[i].mtime.isEmpty())
            QVERIFY(!entry.contains("modified"));
        else
            QCOMPARE(entry.value("modified").toString(),
                     QDateTime::fromSecsSinceEpoch(named[i].mtime.toLongLong(), Qt::UTC)
                         .toString(Qt::ISODate));
    }
    // No raw control character reaches the output: JSON escapes them.
    QVERIFY(!result.out.contains('\t') && !result.out.contains('\x1b'));

    // An unmatched pattern gives status 2 and its line on standard error, while standard output
    // still holds a whole JSON document. Its entryCount counts the chosen entries, not those of
    // the archive.
    const Run chosen = run({"-l", "--json", "site.wpress", "wp-content/caf*", "none"});
    QCOMPARE(chosen.status, 2);
    QCOMPARE(chosen.err, QByteArray("Error: no entry matches 'none'\n"));
    const QJsonObject few = QJsonDocument::fromJson(chosen.out).object();
    QCOMPARE(few.value("entryCount").toInt(), 1);
    QCOMPARE(few.value("entries").toArray()[0].toObject().value("path").toString(),
             QString::fromUtf8("wp-content/caf\xc3\xa9.txt"));
}

// ---------------------------------------------------------------------------------------------

void TestSelection::meaninglessCombinationsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expectedErr");

    QTest::newRow("-O with -l") << QStringList{"-O", "-l", "site.wpress"}
                                << QByteArray("Error: --to-stdout cannot be used with --list or "
                                              "--test\n");
    QTest::newRow("-O with -d") << QStringList{"-O", "site.wpress", "-d", "out"}
                                << QByteArray(
                                       "Error: --to-stdout writes no folder; leave out -d\n");
    QTest::newRow("-O without a backup")
        << QStringList{"-O"}
        << QByteArray("Error: --to-stdout needs a backup file (-s FILE or FILE)\n");
    // The folder is given so that the run would be a valid extraction but for --json.
    QTest::newRow("--json without -l or -t")
        << QStringList{"--json", "site.wpress", "-d", "out"}
        << QByteArray("Error: --json needs --list or --test\n");
    // With none of the four options the backup is meant for the window, which takes no patterns;
    // the second word makes the run invalid.
    QTest::newRow("patterns for the window")
        << QStringList{"site.wpress", "database.sql"}
        << QByteArray("Error: patterns choose entries for -d, -l, -t or -O\n");
    QTest::newRow("-x for the window")
        << QStringList{"-x", "a", "site.wpress"}
        << QByteArray("Error: patterns choose entries for -d, -l, -t or -O\n");
    // A "[" that nothing closes is refused wherever the pattern is given, before anything is read.
    QTest::newRow("an unclosed set choosing entries to extract")
        << QStringList{"site.wpress", "-d", "out", "["}
        << QByteArray("Error: invalid pattern '['\n");
    QTest::newRow("an unclosed set with -x to extract")
        << QStringList{"site.wpress", "-d", "out", "-x", "["}
        << QByteArray("Error: invalid pattern '['\n");
    // The pattern breaks off in the middle of a range, and the message repeats it whole, including
    // the part before the bracket.
    QTest::newRow("an unclosed set with -x to list")
        << QStringList{"-l", "site.wpress", "-x", "wp-content/[a-"}
        << QByteArray("Error: invalid pattern 'wp-content/[a-'\n");
    // A "]" directly after "[!" belongs to the set and does not close it, so "[!]" has no end. The
    // valid "[a-z]*.php" before it is accepted, and the message names the pattern at fault.
    QTest::newRow("an unclosed set with -x to test, after a valid one")
        << QStringList{"-t", "site.wpress", "-x", "[a-z]*.php", "-x", "[!]"}
        << QByteArray("Error: invalid pattern '[!]'\n");
    QTest::newRow("an unclosed set with -x to write out")
        << QStringList{"-O", "site.wpress", "-x", "**/[x"}
        << QByteArray("Error: invalid pattern '**/[x'\n");
}

void TestSelection::meaninglessCombinationsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expectedErr);

    // The archive is valid and in place, and so is the folder, so a refusal can come from the
    // arguments alone.
    write("site.wpress", archiveOf(siteEntries(Options()), Options()));
    QVERIFY(QDir(work->path()).mkdir("out"));
    const Run result = run(arguments);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.err, expectedErr);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, 1);
    // "out/" is listed with nothing below it: the rows that name it as their destination were
    // refused before anything was extracted.
    QCOMPARE(entriesBelow(work->path()), (QStringList{"out/", "site.wpress"}));
}

void TestSelection::theHelpDescribesTheSelection()
{
    const Run result = run({"--help"});
    QCOMPARE(result.status, 0);
    // simplified() turns each run of spaces and line breaks into one space, so the expected lines
    // hold however the help is wrapped or indented.
    const QString text = QString::fromUtf8(result.out).simplified();
    const char *const lines[] = {
        "-x, --exclude <pattern> Leave out the entries that pattern matches (may be repeated)",
        "-O, --to-stdout Write the contents of the chosen entries to standard output",
        "--no-mtime Give extracted files the time of extraction",
        "--json With -l: print the listing as one JSON document",
        "kestrune -O site.wpress database.sql | mysql site",
    };
    // The line itself is the failure message, which shows at once which part of the help is
    // missing.
    for (const char *line : lines)
        QVERIFY2(text.contains(QLatin1String(line)), line);
}

// The program under test runs as a separate process, so the test needs no GUI application object
// and no display of its own.
QTEST_GUILESS_MAIN(TestSelection)
#include "tst_selection.moc"
