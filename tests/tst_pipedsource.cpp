// An archive read from a pipe, a FIFO or a device, in one pass: every run is made twice, once
// from the archive's file and once from a pipe that carries the same bytes, and the two must
// agree on standard output, standard error, the exit status and the tree left on disk.
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/processrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

namespace {
// The file is named so that its output folder is the one a stream gets: "backup".
const QString archiveName = QStringLiteral("backup.wpress");
// The whole of standard error for an archive without its end marker. compareRuns() also uses it to
// tell the runs whose standard output may differ between file and pipe.
const QByteArray noEndMarker = "Error: backup file is corrupted (missing end-of-file marker)\n"
                               "The backup is damaged or incomplete; kestrune --rescue can recover "
                               "the files that are intact.\n";
// What a stream run with "-d out" prints before it reads the entries. The source shows as "-", and
// the folder is "backup" because a stream has no file name to take it from.
const QByteArray walkAnnounced = "File : -\nTo   : out/backup\n";

// Makes the same text for the same size and seed, with a different number in each line, so that
// lost or swapped blocks change the content. With seed 'b' (98) the first line holds 98 and the
// second 7919 + 98 = 8017.
QByteArray bigText(int size, char seed)
{
    QByteArray text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i)
        text += "line " + QByteArray::number(i * 7919 + seed) + " of the site\n";
    // The loop stops at or past size, mostly in the middle of a line; the cut makes the length
    // exact, which the offsets in the cut-off rows rely on.
    text.resize(size);
    return text;
}

// A small site with its metadata at place (-1: none), encoded by options.
QByteArray siteArchive(const Options &options, int place, bool endMarker = true)
{
    ArchiveWriter writer(options);
    // Adds the files from up to, but not including, to. The first three have 1000, 2000 and 3000
    // bytes; big.txt has 3 << 19 = 1572864 bytes, far more than the others, so that most of the
    // stream lies in one entry.
    const auto files = [&writer](int from, int to) {
        static const QByteArray names[] = {"index.php", "wp-config.php", "style.css", "big.txt"};
        static const QByteArray prefixes[] = {".", ".", "wp-content/themes/t", "wp-content"};
        for (int i = from; i < to; ++i)
            writer.addFile(prefixes[i], names[i],
                           i == 3 ? bigText(3 << 19, 'b') : bigText(1000 * (i + 1), char('a' + i)));
    };
    // place counts the files that come before the metadata. With 2, two files, the metadata and
    // the other two follow each other; with 4 the metadata comes last. With -1 the first call adds
    // all four files and the second, files(4, 4), adds nothing.
    const int at = place < 0 ? 4 : place;
    files(0, at);
    if (place >= 0)
        writer.addMetadata();
    files(at, 4);
    return writer.bytes(endMarker);
}
} // namespace

// Most tests go through run(), which gives each run a folder of its own below work, and then
// compare what the process printed and what it left there. Tests with a _data() partner run once
// per row.
class TestPipedSource : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void aStreamRunsAsTheFileDoes_data();
    void aStreamRunsAsTheFileDoes();
    void theKnownAnswerArchivesReadAsTheirFiles_data();
    void theKnownAnswerArchivesReadAsTheirFiles();
    void aFifoFedSlowlyReadsAsTheFile();
    void aProducerThatDiesHalfwayLeavesNothing();
    void aSignalStopsARunWaitingOnAStalledProducer_data();
    void aSignalStopsARunWaitingOnAStalledProducer();
    void standardInputThatCannotHoldABackup_data();
    void standardInputThatCannotHoldABackup();
    void thePasswordCannotComeFromTheStreamItself();
    void thePasswordIsAskedForOnTheTerminal();
    void theWindowDoesNotTakeAStream();
    void aSpoolThatCannotBeMadeEndsTheRun();

private:
    // Runs kestrune in its own folder (made empty) with SRC in arguments standing for the source.
    Run run(const QString &folder, QStringList arguments, const QString &source,
            const QByteArray &input = QByteArray(), const QString &shell = QString());
    // The file's run and the pipe's run of archive, compared.
    void compareRuns(const QByteArray &archive, const QStringList &arguments);
    QString path(const QString &relative) const { return work->filePath(relative); }

    // Held by pointer so that init() can replace it; destroying the old QTemporaryDir removes its
    // folder with all that a test left there.
    std::unique_ptr<QTemporaryDir> work;
    // Shared by all tests and kept outside work, so that what a run puts there does not show up in
    // the trees that are compared.
    QTemporaryDir runtime;
};

// Qt Test calls this before each test function and before each data row, so no row sees the files
// of the one before.
void TestPipedSource::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
}

Run TestPipedSource::run(const QString &folder, QStringList arguments, const QString &source,
                         const QByteArray &input, const QString &shell)
{
    // Whatever the caller put in this folder is lost here, so FIFOs and archives made beforehand
    // must lie elsewhere below work.
    QDir(path(folder)).removeRecursively();
    if (!QDir().mkpath(path(folder + "/out")))
        return Run();
    // This replaces the letters SRC wherever they occur in an argument, so no other argument may
    // contain them. Arguments that already give "-" pass unchanged.
    arguments.replaceInStrings(QStringLiteral("SRC"), source);
    testsupport::ProcessOptions options;
    options.workingDirectory = path(folder);
    options.environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // Temporary files land inside the run's own folder, so a spool left behind shows up in
    // entriesBelow().
    options.environment.insert("TMPDIR", path(folder));
    // The shell snippets start the program through this variable and so need no path quoted into
    // them.
    options.environment.insert("KESTRUNE", testsupport::kestruneExecutable());
    options.input = input;
    if (shell.isEmpty())
        return testsupport::runKestrune(arguments, options);
    // After -c and the script, "sh" becomes $0 and the arguments become $1 onwards, so that "$@"
    // in a snippet hands them on unchanged.
    return testsupport::runProcess("/bin/sh", QStringList{"-c", shell, "sh"} + arguments, options);
}

// Both runs get the same arguments and differ in the source alone. A failed check returns from
// this helper and not from the caller, so callers make it their last step.
void TestPipedSource::compareRuns(const QByteArray &archive, const QStringList &arguments)
{
    QFile file(path(archiveName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(archive), qint64(archive.size()));
    file.close();

    // The archive lies in work itself, one level above the run's folder, hence the "../"; there it
    // also stays out of the tree that is compared.
    const Run fromFile = run("file", arguments, "../" + archiveName);
    const Run fromPipe = run("pipe", arguments, "-", archive);
    QVERIFY2(fromFile.finished, qPrintable(fromFile.error));
    QVERIFY2(fromPipe.finished, qPrintable(fromPipe.error));
    // Rewrites the file run's text to what the pipe run should say. The longer form has to go
    // first: replacing the bare name first would turn "../backup.wpress" into "../-", which the
    // other step no longer matches.
    const auto asFromPipe = [](QByteArray text) {
        return text.replace("../" + archiveName.toUtf8(), "-").replace(archiveName.toUtf8(), "-");
    };
    QCOMPARE(fromPipe.err, asFromPipe(fromFile.err));
    // A stream's walk is announced as it begins: the end it turns out to lack is found later.
    QByteArray pipeOut = fromPipe.out;
    // A file can be refused before anything is printed, while the stream has already announced its
    // walk. In that one case the announcement is taken out: the first form belongs to "-d out",
    // the second to "-C out". In all other cases the outputs are compared whole.
    if (fromFile.out.isEmpty() && fromFile.err == noEndMarker)
        pipeOut.replace(walkAnnounced, "").replace("File : -\nTo   : out\n", "");
    QCOMPARE(pipeOut, asFromPipe(fromFile.out));
    QCOMPARE(fromPipe.status, fromFile.status);
    // Nothing else is left, no spool in the output folder nor in the temporary one.
    QCOMPARE(entriesBelow(path("pipe")), entriesBelow(path("file")));
    // The trees are compared after both runs have ended, so a partly written folder that one of
    // them failed to remove counts as a difference.
    QCOMPARE(filesBelow(path("pipe")), filesBelow(path("file")));
}

void TestPipedSource::aStreamRunsAsTheFileDoes_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("arguments");

    // SRC is filled in by run(), with the file's path or with "-". Rows that need more options
    // append them to this list.
    const QStringList extract{"SRC", "-d", "out", "--progress", "none"};
    Options plain;
    const QByteArray firstFirst = siteArchive(plain, 0);
    QTest::newRow("plain, the options entry first") << firstFirst << extract;
    QTest::newRow("plain, the options entry in the middle") << siteArchive(plain, 2) << extract;
    QTest::newRow("plain, the options entry last") << siteArchive(plain, 4) << extract;
    QTest::newRow("plain, no options entry") << siteArchive(plain, -1) << extract;
    for (const auto &[name, type] : {std::pair{"zlib", Compression::Zlib},
                                     {"gzip", Compression::Gzip},
                                     {"bzip2", Compression::Bzip2}}) {
        Options compressed;
        compressed.compression = type;
        // At 256 KiB a chunk, the 1572864 bytes of big.txt make 1572864 / 262144 = 6 chunks, so an
        // entry of several chunks is read from the pipe, and with -j 4 there is more than one to
        // share out.
        compressed.chunkSize = 256 * 1024;
        QTest::newRow(qPrintable(QString("%1, the options entry after two files").arg(name)))
            << siteArchive(compressed, 2) << extract;
        QTest::newRow(qPrintable(QString("%1, on four threads").arg(name)))
            << siteArchive(compressed, 1) << extract + QStringList{"-j", "4"};
    }
    Options encrypted;
    encrypted.password = "secret";
    // The options entry sits behind two encrypted files here, so those files reach the reader
    // before the entry that describes them.
    const QByteArray locked = siteArchive(encrypted, 2);
    QTest::newRow("encrypted, the right password")
        << locked << extract + QStringList{"-p", "secret"};
    // The right outcome is a failure here: compareRuns() asks for the same message, status and
    // tree from both runs, not for success.
    QTest::newRow("encrypted, a wrong password leaves nothing")
        << locked << extract + QStringList{"-p", "wrong"};
    // Without an options entry nothing in the stream describes its encoding, so the row pins that
    // a password given anyway has the same effect on both sources.
    QTest::newRow("encrypted, no options entry, the right password")
        << siteArchive(encrypted, -1) << extract + QStringList{"-p", "secret"};
    Options both = encrypted;
    both.compression = Compression::Zlib;
    QTest::newRow("encrypted and compressed, on four threads")
        << siteArchive(both, 3) << extract + QStringList{"-p", "secret", "-j", "4"};

    // Cut at several points: in a header, in the spooled entries, in the options, after them,
    // in the end-of-file marker, and with nothing at all after the last entry.
    const QByteArray late = siteArchive(plain, 2);
    // The first cuts follow from the layout of late. 100 is inside the first header, and
    // headerLength + 500 is halfway through the 1000 bytes of index.php. Two files take 2 *
    // headerLength + 3000 bytes, so 3 * headerLength + 3000 ends just behind the header of the
    // options entry.
    const int headerLength = testwriter::HeaderLength;
    for (const int cut :
         {100, headerLength + 500, 3 * headerLength + 3000, int(late.size()) - 10000,
          int(late.size()) - 100, int(late.size()) - headerLength}) {
        // Each cut gives two rows, an extraction and a listing, with the offset in the name to
        // keep the row names unique.
        QTest::newRow(qPrintable(QString("a stream cut off at byte %1 leaves nothing").arg(cut)))
            << late.left(cut) << extract;
        QTest::newRow(qPrintable(QString("a listing of a stream cut off at byte %1").arg(cut)))
            << late.left(cut) << QStringList{"-l", "SRC"};
    }
    // One byte more than a whole archive, so the end marker is there but is not the last thing in
    // the stream.
    QTest::newRow("bytes after the end-of-file marker") << late + "x" << extract;
    // No bytes at all is a case of its own, unlike a stream that breaks off inside an entry.
    QTest::newRow("an empty stream is an empty archive") << QByteArray() << extract;
    QTest::newRow("a stream that is no archive") << QByteArray(20000, 'x') << extract;
    ArchiveWriter damaged;
    // The 5000 raw bytes stand where the next header is due, between two good files: a.txt can be
    // read before the damage and b.txt lies behind it.
    damaged.addMetadata().addFile(".", "a.txt", "a").addRaw(QByteArray(5000, '#'));
    damaged.addFile(".", "b.txt", "b");
    QTest::newRow("a header that does not parse, the marker at the end")
        << damaged.bytes() << extract;
    // The same damage without the end marker, so the stream has two faults and both runs must
    // report the same one.
    QTest::newRow("a header that does not parse, the stream cut off")
        << damaged.bytes(false) << extract;

    // Every mode, with the patterns.
    const QByteArray middle = siteArchive(plain, 2);
    QTest::newRow("a listing") << middle << QStringList{"-l", "SRC"};
    QTest::newRow("a listing with a pattern") << middle << QStringList{"-l", "SRC", "*.php"};
    QTest::newRow("a test") << middle << QStringList{"-t", "SRC", "--progress", "none"};
    QTest::newRow("a test that counts sizes") << middle << QStringList{"-t", "SRC", "--sizes"};
    QTest::newRow("a test of an encrypted archive, a wrong password")
        << locked << QStringList{"-t", "SRC", "-p", "nope", "--progress", "none"};
    QTest::newRow("to standard output, with a pattern")
        << middle << QStringList{"-O", "SRC", "wp-content/*"};
    QTest::newRow("an extraction with a pattern and an exclusion")
        << middle << extract + QStringList{"*", "-x", "*.css"};
    QTest::newRow("a pattern that matches nothing") << middle << extract + QStringList{"nothing"};
    const QStringList restore{"SRC", "-C", "out", "--progress", "none"};
    QTest::newRow("a restore into place") << middle << restore;
    // Combines encryption, compression and four threads with a restore; the options entry comes
    // first here, unlike in the extraction row with the same options.
    QTest::newRow("a restore into place on four threads")
        << siteArchive(both, 0) << restore + QStringList{"-p", "secret", "-j", "4"};
    // Cuts 100 bytes off the end marker, so all the files are complete and the lack shows at the
    // very end of the stream.
    QTest::newRow("a restore of a stream cut off leaves the folder as it was")
        << late.left(late.size() - 100) << restore;
    QTest::newRow("a restore with a wrong password leaves the folder as it was")
        << locked << restore + QStringList{"-p", "wrong"};
    QTest::newRow("the source option") << middle << QStringList{"-s", "SRC", "-d", "out", "-q"};
    QTest::newRow("a listing of a stream with bytes after its end-of-file marker")
        << late + "x" << QStringList{"-l", "SRC"};
    // Cut in the same place as one of the extraction rows above, but here the intact files are to
    // be kept, and both sources must yield the same ones.
    QTest::newRow("a rescue of a stream cut off")
        << late.left(late.size() - 10000) << QStringList{"--rescue", "SRC", "-d", "out"};
    QTest::newRow("a rescue of damage in the middle")
        << damaged.bytes() << QStringList{"--rescue", "SRC", "-d", "out"};
}

void TestPipedSource::aStreamRunsAsTheFileDoes()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, arguments);
    compareRuns(archive, arguments);
}

void TestPipedSource::theKnownAnswerArchivesReadAsTheirFiles_data()
{
    QTest::addColumn<QString>("archive");
    const QDir vectors(QStringLiteral(KESTRUNE_VECTORS_DIR));
    const QStringList names = vectors.entryList({QStringLiteral("*.wpress")}, QDir::Files);
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << vectors.filePath(name);
    // A test whose data function adds no row would fail at QFETCH. The row with an empty path lets
    // the test skip with a message instead.
    if (names.isEmpty())
        QTest::newRow("no known-answer archives") << QString();
}

void TestPipedSource::theKnownAnswerArchivesReadAsTheirFiles()
{
    QFETCH(QString, archive);
    if (archive.isEmpty())
        QSKIP("no known-answer archives beside the checkout (tst_vectors says more)");
    QFile known(archive);
    QVERIFY(known.open(QIODevice::ReadOnly));
    QFile json(QFileInfo(archive).dir().filePath(QStringLiteral("vectors.json")));
    QVERIFY(json.open(QIODevice::ReadOnly));
    // One password serves for all archives in the folder. A missing key gives an empty string, not
    // an error at this point.
    const QString password =
        QJsonDocument::fromJson(json.readAll()).object().value("password").toString();
    compareRuns(known.readAll(), {"SRC", "-d", "out", "--progress", "none", "-p", password});
}

// Pieces with pauses between them make the reader meet an empty pipe that is not at its end;
// taking that for the end would lose the rest of the archive.
void TestPipedSource::aFifoFedSlowlyReadsAsTheFile()
{
    Options zlib;
    zlib.compression = Compression::Zlib;
    const QByteArray archive = siteArchive(zlib, 3);
    QFile file(path(archiveName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(archive), qint64(archive.size()));
    file.close();
    const QStringList arguments{"SRC", "-d", "out", "--progress", "none"};
    const Run fromFile = run("file", arguments, "../" + archiveName);

    // The writer opens the FIFO, then gives the archive in pieces with pauses between them.
    const QString fifo = path("fifo/backup.wpress");
    QVERIFY(QDir().mkpath(path("fifo")));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The dd calls and cat share one open file, so each goes on where the last one stopped. The
    // program's status is saved before wait, which would otherwise replace it, and the wait lets
    // the background writer finish.
    const Run fromFifo = run(
        "slow", arguments, fifo, QByteArray(),
        QStringLiteral("{ for n in 1 2 3 4; do dd bs=1000000 count=1 2>/dev/null; sleep 0.2; done; "
                       "cat; } <'%1' >'%2' & \"$KESTRUNE\" \"$@\"; status=$?; wait; exit $status")
            .arg(path(archiveName), fifo));
    QVERIFY2(fromFifo.finished, qPrintable(fromFifo.error));
    // The FIFO has a path of its own, so messages name that path and not "-" as in the pipe runs.
    QCOMPARE(fromFifo.err,
             QByteArray(fromFile.err).replace("../" + archiveName.toUtf8(), fifo.toUtf8()));
    QCOMPARE(fromFifo.status, 0);
    QCOMPARE(filesBelow(path("slow/out")), filesBelow(path("file/out")));
}

// To the reader a killed producer looks like a normal end of input. The missing end marker is the
// one sign that the archive is incomplete.
void TestPipedSource::aProducerThatDiesHalfwayLeavesNothing()
{
    Options bzip2;
    bzip2.compression = Compression::Bzip2;
    QFile file(path(archiveName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray archive = siteArchive(bzip2, 1);
    file.write(archive);
    file.close();
    // The inner shell writes the first half of the archive and then kills itself with $$. The
    // program is last in the pipeline, so the status is its own and not the producer's.
    const Run result = run("pipe", {"-", "-d", "out", "--progress", "none"}, "-", QByteArray(),
                           // The shell's own word on the killed producer is left out.
                           QStringLiteral("exec 3>&2 2>/dev/null; sh -c 'head -c %2 \"$0\"; "
                                          "kill -KILL $$' '%1' | \"$KESTRUNE\" \"$@\" 2>&3")
                               .arg(path(archiveName))
                               .arg(archive.size() / 2));
    QVERIFY2(result.finished, qPrintable(result.error));
    // The announcement stays in the output, since it is printed before the end of the stream can
    // be known; the folder that it names must be gone again.
    QCOMPARE(result.out, walkAnnounced);
    QCOMPARE(result.err, noEndMarker);
    QCOMPARE(result.status, 1);
    QCOMPARE(entriesBelow(path("pipe")), QStringList{"out/"});
}

void TestPipedSource::aSignalStopsARunWaitingOnAStalledProducer_data()
{
    QTest::addColumn<int>("cut");
    QTest::newRow("stalled while the first entries are spooled") << 3 * testwriter::HeaderLength;
    // In front of big.txt's content come five headers, the 6000 bytes of the three small files and
    // the content of the options entry, so this longer cut lets the run get well into the archive
    // before it stalls.
    QTest::newRow("stalled while the walk reads the rest") << 6 * testwriter::HeaderLength + 20000;
}

void TestPipedSource::aSignalStopsARunWaitingOnAStalledProducer()
{
    QFETCH(int, cut);
    QFile file(path(archiveName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(siteArchive(Options(), 0));
    file.close();
    // The producer gives part of the archive, then stalls with the FIFO open; the signal comes
    // once the run waits on it.
    const Run result = run(
        "pipe", {"-", "-d", "out", "-q"}, "-", QByteArray(),
        QStringLiteral("exec 3>&2 2>/dev/null; mkfifo feed; "
                       "sh -c 'head -c %2 \"$0\"; exec sleep 30' '%1' >feed 3>&- & producer=$!; "
                       "\"$KESTRUNE\" \"$@\" <feed 2>&3 & sleep 1; kill -TERM $!; "
                       "wait $!; echo \"status $?\"; kill $producer")
            .arg(path(archiveName))
            .arg(cut));
    QVERIFY2(result.finished, qPrintable(result.error));
    // 143 is 128 + 15, the shell's status for a process ended by SIGTERM. The shell itself prints
    // this line; with -q the program adds nothing to standard output.
    QCOMPARE(result.out, QByteArray("status 143\n"));
    QCOMPARE(result.err, QByteArray("Interrupted: the partly extracted folder was removed.\n"));
    // "feed" is the FIFO that the snippet made in the run's folder. Below out/ nothing may remain.
    QCOMPARE(entriesBelow(path("pipe")), QStringList({"feed", "out/"}));
}

// Each snippet gives descriptor 0 a different state, and exec replaces the shell, so the status is
// the program's own.
void TestPipedSource::standardInputThatCannotHoldABackup_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QByteArray>("expectedErr");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QStringList>("expectedTree");

    QTest::newRow("a closed standard input cannot be read")
        << "exec \"$KESTRUNE\" \"$@\" <&-" << QByteArray("Error: cannot read file: -\n") << 1
        << QStringList{"out/"};
    // Here the descriptor is open, so a check for a closed one would pass; it is the reading that
    // fails.
    QTest::newRow("a standard input open for writing only cannot be read")
        << "exec \"$KESTRUNE\" \"$@\" 0>/dev/null" << QByteArray("Error: cannot read file: -\n")
        << 1 << QStringList{"out/"};
    // Reading works and meets the end at once. That is a success which leaves an empty output
    // folder, unlike the two rows above.
    QTest::newRow("the null device is an empty archive, as an empty file is")
        << "exec \"$KESTRUNE\" \"$@\" </dev/null" << QByteArray() << 0
        << QStringList{"out/", "out/backup/"};
}

void TestPipedSource::standardInputThatCannotHoldABackup()
{
    QFETCH(QString, shell);
    QFETCH(QByteArray, expectedErr);
    QFETCH(int, expectedStatus);
    QFETCH(QStringList, expectedTree);
    const Run result = run("here", {"-", "-d", "out", "-q"}, "-", QByteArray(), shell);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.err, expectedErr);
    QCOMPARE(result.status, expectedStatus);
    QCOMPARE(entriesBelow(path("here")), expectedTree);
}

void TestPipedSource::thePasswordCannotComeFromTheStreamItself()
{
    Options encrypted;
    encrypted.password = "secret";
    // The stream is named in three ways, as the plain source, in a listing and with -s, and all
    // three must be refused. Reading a password line from it would use up the first bytes of the
    // archive.
    for (const QStringList &arguments : {QStringList{"-", "-d", "out", "--password-stdin"},
                                         QStringList{"-l", "-", "--password-stdin"},
                                         QStringList{"-s", "-", "-d", "out", "--password-stdin"}}) {
        const Run result = run("here", arguments, "-", siteArchive(encrypted, 0));
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.err, QByteArray("Error: standard input holds the backup; give the password "
                                        "with -p or at the prompt\n"));
        QCOMPARE(result.status, 1);
        // The refusal comes before any output: just the out folder that run() made is there.
        QCOMPARE(entriesBelow(path("here")), QStringList{"out/"});
    }
}

void TestPipedSource::theWindowDoesNotTakeAStream()
{
    // Neither list names a target folder, and that is what asks for the window. The valid archive
    // on standard input shows that the refusal is about the stream and not about its content.
    for (const QStringList &arguments : {QStringList{"-"}, QStringList{"-s", "-"}}) {
        const Run result = run("here", arguments, "-", siteArchive(Options(), 0));
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.err, QByteArray("Error: the window cannot read a backup from a stream; "
                                        "extract it with -d FOLDER or -C FOLDER\n"));
        QCOMPARE(result.status, 1);
        QCOMPARE(entriesBelow(path("here")), QStringList{"out/"});
    }
}

void TestPipedSource::thePasswordIsAskedForOnTheTerminal()
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is needed to drive a pseudo-terminal");
    Options encrypted;
    encrypted.password = "s3cret";
    encrypted.compression = Compression::Gzip;
    QFile file(path(archiveName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(siteArchive(encrypted, 1));
    file.close();
    // This run gets the password with -p and gives the tree that the prompted run has to match.
    const Run fromFile =
        run("file", {"SRC", "-d", "out", "-q", "-p", "s3cret"}, "../" + archiveName);

    // Standard input is a FIFO that the archive is written into; the terminal is the prompt's.
    const QString fifo = path("input");
    // Made in work and not in "pipe", because run() empties that folder first.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The argument list is empty, as the snippet spells out the command itself. The \n is a real
    // line break inside the shell's quotes, so the helper sends the password with its Enter. cat
    // waits in the background until the FIFO is opened for reading.
    const Run helper =
        run("pipe", {}, "-", QByteArray(),
            QStringLiteral("cat '%1' >'%2' & '%3' '%4' --send 's3cret\n' --stdin '%2' -- "
                           "\"$KESTRUNE\" - -d out -q; status=$?; wait; exit $status")
                .arg(path(archiveName), fifo, python,
                     QStringLiteral(KESTRUNE_SOURCE_DIR "/tests/support/pty_run.py")));
    QVERIFY2(helper.finished, qPrintable(helper.error));
    // The helper prints its report as JSON on standard output, so what the terminal showed is kept
    // apart from the helper's own messages.
    const QJsonObject report = QJsonDocument::fromJson(helper.out).object();
    QVERIFY(!report.value("timedOut").toBool());
    // The password does not appear, so it was not echoed; after the prompt comes a line break
    // alone, which the terminal turns into CR LF.
    QCOMPARE(report.value("terminal").toString(), QString("Password: \r\n"));
    QCOMPARE(report.value("exitCode").toInt(), 0);
    QCOMPARE(filesBelow(path("pipe/out")), filesBelow(path("file/out")));
}

void TestPipedSource::aSpoolThatCannotBeMadeEndsTheRun()
{
    // The listing holds its first entries in the temporary folder, which is not there.
    testsupport::ProcessOptions options;
    // Calls runKestrune() directly, since run() would point TMPDIR at a folder that exists.
    options.workingDirectory = work->path();
    options.environment.insert("XDG_RUNTIME_DIR", runtime.path());
    options.environment.insert("TMPDIR", path("missing"));
    // With the options entry in third place two files come before it, so there is something to
    // hold on disk.
    options.input = siteArchive(Options(), 2);
    const Run result = testsupport::runKestrune({"-l", "-"}, options);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.err,
             QByteArray("Error: Unable to hold the backup's first entries on disk until "
                        "its options are known: No such file or directory.\n"));
    QCOMPARE(result.status, 1);
}

// A QCoreApplication is enough, as the program under test runs in processes of its own; this test
// needs no display.
QTEST_GUILESS_MAIN(TestPipedSource)
#include "tst_pipedsource.moc"
