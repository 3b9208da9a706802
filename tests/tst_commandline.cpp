// The command-line face as a user meets it: the real executable runs in a temporary folder, and
// its standard output, standard error, exit status and the tree it leaves on disk are compared
// exactly.
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/processrunner.h"
#include "tests/support/progressoutput.h"
#include "tests/support/site.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::Site;
using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;
using Run = testsupport::ProcessResult;

// Lets a FileTree travel in a QTest data column: addColumn<FileTree> and QFETCH in the per-file
// error test need the type known to QVariant. It stands at global scope, ahead of its first use in
// a table.
Q_DECLARE_METATYPE(FileTree)

namespace {

// Said below a backup without its marker and below a walk that broke off.
const QByteArray rescueAdvice = "The backup is damaged or incomplete; kestrune --rescue can "
                                "recover the files that are intact.\n";

// Compared with the whole of standard error, so a change of wording in the program has to be made
// here too.
const QByteArray noDisplayMessage = "Error: no display available to open the window. "
                                    "Use -s FILE -d FOLDER to extract without a window.\n";

// marker ends up inside index.php only. Two sites made with different markers therefore have the
// same paths but different content, which tells an extraction of the right archive from one of
// another archive lying beside it.
Site smallSite(const QByteArray &marker)
{
    Site site;
    // The explicit length 10 keeps the zero byte and the 0xff after it in logo.png. Without it the
    // literal would end at the zero byte and give 8 bytes. The empty stylesheet checks that a file
    // without content is still created.
    site.file(".", "index.php", "<?php // " + marker + "\n")
        .file("wp-content/uploads/2024", "logo.png", QByteArray("\x89PNG\r\n\x1a\n\0\xff", 10))
        .file("wp-content/themes/t", "empty.css", QByteArray());
    return site;
}

// With withEndMarker false the archive stops right after its last entry, which is how the rows
// about a missing marker are made.
QByteArray archiveOf(const ArchiveWriter &writer, bool withEndMarker = true)
{
    return writer.bytes(withEndMarker);
}

} // namespace

// Qt Test calls init() before each data row, so a row starts in an empty work folder. The test
// then puts its files there with write(), starts the program with run() and compares the output,
// the status and the folder. The _data slot of a test fills its table and must carry the same name
// plus that suffix.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void failuresAreReportedAndLeaveNothingBehind_data();
    void failuresAreReportedAndLeaveNothingBehind();
    void successfulRunsPrintProgressAndWriteTheTree_data();
    void successfulRunsPrintProgressAndWriteTheTree();
    void anEmptyArchiveGivesAnEmptyFolder();
    void perFileErrorsAreReportedAndTheRunEndsWithStatusTwo_data();
    void perFileErrorsAreReportedAndTheRunEndsWithStatusTwo();
    void aPerFileErrorInterruptsTheProgressLineWhichThenGoesOn();
    void compressedSiteTreesExtractByteForByte_data();
    void compressedSiteTreesExtractByteForByte();
    void encryptedArchivesExtractWithThePassword_data();
    void encryptedArchivesExtractWithThePassword();
    void helpAndVersionAreAnsweredByTheParser_data();
    void helpAndVersionAreAnsweredByTheParser();
    void theWindowFaceWithoutDisplayExplainsAndFails_data();
    void theWindowFaceWithoutDisplayExplainsAndFails();
    void consoleRunsNeedNoDisplayPlatform_data();
    void consoleRunsNeedNoDisplayPlatform();

private:
    // The default time limit repeats that of ProcessOptions. Tests that could end up waiting on a
    // window pass a shorter one.
    Run run(const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
            int timeoutMs = 180000, QProcess::ProcessChannelMode mode = QProcess::SeparateChannels);
    // The folder part of name has to exist already: "in/site.wpress" needs "in" made first. A
    // failed check in here returns from write() alone, and the calling test goes on although it is
    // already marked as failed.
    void write(const QString &name, const QByteArray &bytes);
    // Takes relative paths only, since QTemporaryDir::filePath does not allow absolute ones. Where
    // a row may name an absolute folder, the test uses QDir::absoluteFilePath instead.
    QString path(const QString &relative) const { return work->filePath(relative); }

    // Held by pointer so that init() can replace it. Destroying the old object also removes its
    // folder from the disk. It is null until the first init().
    std::unique_ptr<QTemporaryDir> work;
    // One folder serves every run of the suite. It lies outside the work folder, so nothing put
    // there can turn up in the comparisons of what a run leaves behind.
    QTemporaryDir runtime; // private (0700), so that Qt has nothing to say about it
};

void TestCommandLine::init()
{
    work = std::make_unique<QTemporaryDir>();
    // When the folder could not be made, the failure here keeps Qt Test from running the test
    // function for this row.
    QVERIFY(work->isValid());
}

Run TestCommandLine::run(const QStringList &arguments, const QProcessEnvironment &environment,
                         int timeoutMs, QProcess::ProcessChannelMode mode)
{
    // Standard input is left at its default, the null device, so a program that tried to read it
    // would meet the end at once instead of waiting for the terminal.
    testsupport::ProcessOptions options;
    // Arguments such as "-d out" and the paths in the expected messages are relative, and they
    // resolve against this folder.
    options.workingDirectory = work->path();
    options.environment = environment;
    // Has to follow the assignment of environment, which would otherwise overwrite it. Qt may
    // complain on standard error about a missing or too open runtime folder, and many tests expect
    // that stream to be empty.
    options.environment.insert("XDG_RUNTIME_DIR", runtime.path());
    options.timeoutMs = timeoutMs;
    options.channelMode = mode;
    return testsupport::runKestrune(arguments, options);
}

void TestCommandLine::write(const QString &name, const QByteArray &bytes)
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // QCOMPARE wants both sides of the same type, hence the conversion of the size to qint64.
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    // QFile buffers what it writes, so an error such as a full disk may show only when the buffer
    // is flushed. Checked here, it fails as a setup problem and not later as a puzzling result of
    // the program.
    QVERIFY(file.flush());
}

// ---------------------------------------------------------------------------------------------

void TestCommandLine::failuresAreReportedAndLeaveNothingBehind_data()
{
    QTest::addColumn<QStringList>("setup");  // made before the run: "x/" a folder, else a file
    QTest::addColumn<QByteArray>("archive"); // written to site.wpress unless null
    QTest::addColumn<QStringList>("arguments");
    // "…progress…" stands for redraws of the bar, "…progress cut short…" for those of a walk that
    // broke off before the end.
    QTest::addColumn<QByteArray>("expectedOut");
    QTest::addColumn<QByteArray>("expectedErr");
    // In the form entriesBelow returns: folders end in "/", and the order counts because the lists
    // are compared as a whole.
    QTest::addColumn<QStringList>("expectedEntries"); // the work folder after the run

    // Built once for all rows. A row that needs a variation, such as valid + "x", makes its own
    // copy and leaves this one as it is.
    const QByteArray valid = archiveOf(smallSite("valid").writer);
    Options encrypted;
    encrypted.password = "secret";
    // Two rows share this archive and differ only in their arguments: one gives no password, the
    // other a wrong one.
    Site encryptedSite(encrypted);
    encryptedSite.metadata().file(".", "wp-config.php", "<?php define('DB_PASSWORD', 'x');\n");

    // The end-of-file marker is in place, so validation passes and the walk itself breaks off.
    ArchiveWriter pastTheEnd;
    // The header of big.bin promises 1000000 bytes, but only 16 and the end marker follow.
    // first.txt comes before it, so that something is already on disk when the walk breaks off.
    pastTheEnd.addFile(".", "first.txt", "written, then removed with the folder\n")
        .addRaw(testwriter::entryHeader("big.bin", 1000000, "deep/er"))
        .addRaw("only a few bytes");
    ArchiveWriter badSize;
    // The size field is passed as raw text, "12x", which no number can be read from. As above, an
    // intact entry precedes it, so the row also shows that files already written are removed
    // again.
    badSize.addFile(".", "first.txt", "written, then removed with the folder\n")
        .addRaw(testwriter::entryHeader("second.txt", QByteArray("12x"), "."));
    ArchiveWriter zerosAtTheEnd; // the last 4377 bytes are zero, but they are content
    // The content is as long as a header and all zeros. Stored last in an archive without a
    // marker, it makes the end of the file look just like one.
    zerosAtTheEnd.addFile(".", "zeros.bin", QByteArray(testwriter::HeaderLength, '\0'));

    const QStringList out = {"out/"};
    // Shows "out/" with nothing below it, so it also says that out/site was either never made or
    // removed again.
    const QStringList outAndSite = {"out/", "site.wpress"};
    // Printed once the archive has been accepted and the folder made. Rows that expect nothing on
    // standard output are refused before that point.
    const QByteArray progressHead = "File : site.wpress\nTo   : out/site\n";

    QTest::newRow("a missing source is refused before any folder is made")
        << out << QByteArray() << QStringList{"-s", "missing.wpress", "-d", "out"} << QByteArray()
        << QByteArray("Error: cannot read file: missing.wpress\n") << out;
    // The folder "no" does not exist and the path would tidy up to "missing.wpress", so the
    // message shows whether the program altered what it was given.
    QTest::newRow("the source path is printed as it was given")
        << out << QByteArray() << QStringList{"-s", "./no/../missing.wpress", "-d", "out"}
        << QByteArray() << QByteArray("Error: cannot read file: ./no/../missing.wpress\n") << out;
    // out/site is where the extraction would go. The file in it must survive with its content,
    // which the end of the test function checks.
    QTest::newRow("an existing output folder is left untouched")
        << QStringList{"out/", "out/site/", "out/site/kept.txt"} << valid
        << QStringList{"-s", "site.wpress", "-d", "out"} << QByteArray()
        << QByteArray("Error: cannot create directory: out/site (it already exists)\n")
        << QStringList{"out/", "out/site/", "out/site/kept.txt", "site.wpress"};
    QTest::newRow("a missing destination is not created")
        << QStringList() << valid << QStringList{"-s", "site.wpress", "-d", "missing"}
        << QByteArray()
        << QByteArray("Error: cannot create directory: missing/site (the destination folder does "
                      "not exist)\n")
        << QStringList{"site.wpress"};
    // The program makes out/new/site only when out/new is there. It does not create the missing
    // level itself.
    QTest::newRow("only one folder level is created")
        << out << valid << QStringList{"-s", "site.wpress", "-d", "out/new"} << QByteArray()
        << QByteArray("Error: cannot create directory: out/new/site (the destination folder does "
                      "not exist)\n")
        << outAndSite;
    // The folder name is what precedes the first dot, here nothing, so the target becomes "out/"
    // plus an empty name, which exists. The source holds only "kept\n", no valid backup, yet the
    // error is about the folder: that check comes before the one of the content.
    QTest::newRow("a name starting with a dot names the destination itself")
        << QStringList{"out/", ".wpress"} << QByteArray()
        << QStringList{"-s", ".wpress", "-d", "out"} << QByteArray()
        << QByteArray("Error: cannot create directory: out/ (it already exists)\n")
        << QStringList{".wpress", "out/"};
    // The three escaped bytes are the UTF-8 form of the dash in the message, as the comparison is
    // made on bytes.
    QTest::newRow("an encrypted archive needs a password")
        << out << archiveOf(encryptedSite.writer) << QStringList{"-s", "site.wpress", "-d", "out"}
        << QByteArray()
        << QByteArray("Error: backup is encrypted \xe2\x80\x93 provide a password with -p\n")
        << outAndSite;
    QTest::newRow("a wrong password is refused before anything is written")
        << out << archiveOf(encryptedSite.writer)
        << QStringList{"-s", "site.wpress", "-d", "out", "-p", "wrong"} << QByteArray()
        << QByteArray("Error: wrong password for this backup\n") << outAndSite;
    // The setup entry ends in "/", so site.wpress is made as a folder. The archive column stays
    // null, or write() would try to open that folder as a file.
    QTest::newRow("a source that is a folder is refused before anything is made")
        << QStringList{"out/", "site.wpress/"} << QByteArray()
        << QStringList{"-s", "site.wpress", "-d", "out"} << QByteArray()
        << QByteArray("Error: not a regular file: site.wpress\n")
        << QStringList{"out/", "site.wpress/"};
    QTest::newRow("a file shorter than a header is not a backup")
        << out << QByteArray(100, 'x') << QStringList{"-s", "site.wpress", "-d", "out"}
        << QByteArray() << QByteArray("Error: not a WPRESS backup: site.wpress\n") << outAndSite;
    // One more byte moves the marker away from the very end of the file, where it is looked for.
    // The marker itself is still whole.
    QTest::newRow("bytes after the end-of-file marker make it corrupted")
        << out << valid + "x" << QStringList{"-s", "site.wpress", "-d", "out"} << QByteArray()
        << "Error: backup file is corrupted (missing end-of-file marker)\n" + rescueAdvice
        << outAndSite;
    QTest::newRow("an archive without its end-of-file marker is corrupted")
        << out << archiveOf(smallSite("cut").writer, false)
        << QStringList{"-s", "site.wpress", "-d", "out"} << QByteArray()
        << "Error: backup file is corrupted (missing end-of-file marker)\n" + rescueAdvice
        << outAndSite;
    // The error text starts with a line break because on a terminal it follows the progress line,
    // which has none of its own.
    QTest::newRow("content running past the end fails the extraction")
        << out << archiveOf(pastTheEnd) << QStringList{"-s", "site.wpress", "-d", "out"}
        << progressHead + "…progress cut short…\n"
        << QByteArray("\nError: Fatal: Failed to read content data for file: big.bin. Archive "
                      "might be truncated.\nExtraction failed.\n") +
               rescueAdvice
        << outAndSite;
    QTest::newRow("a size field that is not a number fails the extraction")
        << out << archiveOf(badSize) << QStringList{"-s", "site.wpress", "-d", "out"}
        << progressHead + "…progress cut short…\n"
        << QByteArray("\nError: Failed to read file header. The backup file might be corrupted or "
                      "truncated.\nExtraction failed.\n") +
               rescueAdvice
        << outAndSite;
    // The check at the start takes the zero content for the marker and lets the archive through.
    // The walk reads zeros.bin as content, finds no header after it and fails. All bytes have been
    // read by then, so the bar must have come to 100, unlike in the two rows above.
    QTest::newRow("trailing zero content is not an end-of-file marker")
        << out << archiveOf(zerosAtTheEnd, false) << QStringList{"-s", "site.wpress", "-d", "out"}
        << progressHead + "…progress…\n"
        << "\nError: Unexpected end of backup file archive.\nExtraction failed.\n" + rescueAdvice
        << outAndSite;
    // Errors of the option parser begin with the program's name instead of "Error:", and come
    // before anything is opened.
    QTest::newRow("an unknown option is refused by the parser")
        << out << valid << QStringList{"-s", "site.wpress", "-d", "out", "--bogus"} << QByteArray()
        << QByteArray("kestrune: Unknown option 'bogus'.\n") << outAndSite;
    // "-s" stands last so that no argument is left to be its value.
    QTest::newRow("an option without its value is refused by the parser")
        << out << valid << QStringList{"-d", "out", "-s"} << QByteArray()
        << QByteArray("kestrune: Missing value after '-s'.\n") << outAndSite;
}

void TestCommandLine::failuresAreReportedAndLeaveNothingBehind()
{
    QFETCH(QStringList, setup);
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expectedOut);
    QFETCH(QByteArray, expectedErr);
    QFETCH(QStringList, expectedEntries);

    // Taken in list order, so a folder has to be named before the files in it.
    for (const QString &entry : setup) {
        if (entry.endsWith('/'))
            QVERIFY(QDir(work->path()).mkpath(entry));
        else
            write(entry, "kept\n");
    }
    // Null and empty differ here: null writes no file, while an empty but non-null array would
    // write one of zero bytes.
    if (!archive.isNull())
        write("site.wpress", archive);

    const Run result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.err, expectedErr);
    const QByteArray marker = "…progress…";
    const QByteArray cutShort = "…progress cut short…";
    // Splits the expected text around the placeholder: what precedes it is the head, what follows
    // it the tail, for example "File : …site\n" and "\n". The short placeholder never matches
    // inside the long one, where a space follows "progress". For a walk cut short, the false drops
    // the demand that the bar ends at 100. Without a placeholder the output must match exactly.
    if (const int at = expectedOut.indexOf(marker); at >= 0)
        verifyProgressOutput(result.out, expectedOut.left(at), expectedOut.mid(at + marker.size()));
    else if (const int shortAt = expectedOut.indexOf(cutShort); shortAt >= 0)
        verifyProgressOutput(result.out, expectedOut.left(shortAt),
                             expectedOut.mid(shortAt + cutShort.size()), false);
    else
        QCOMPARE(result.out, expectedOut);
    // 1 means that the run as a whole failed. Runs that only skipped some files end with 2.
    QCOMPARE(result.status, 1);
    QCOMPARE(entriesBelow(work->path()), expectedEntries);
    // The list above compares names only. This makes sure that the files made beforehand also kept
    // their content.
    for (const QString &entry : setup) {
        if (!entry.endsWith('/'))
            QCOMPARE(filesBelow(work->path()).value(entry), QByteArray("kept\n"));
    }
}

// ---------------------------------------------------------------------------------------------

void TestCommandLine::successfulRunsPrintProgressAndWriteTheTree_data()
{
    QTest::addColumn<QString>("archiveName");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>(
        "outputFolder"); // as printed, relative to the work folder or absolute

    QTest::newRow("the source as an option")
        << "site.wpress" << QStringList{"-s", "site.wpress", "-d", "out"} << "out/site";
    QTest::newRow("the source as the positional argument")
        << "site.wpress" << QStringList{"site.wpress", "-d", "out"} << "out/site";
    QTest::newRow("the long option names")
        << "site.wpress" << QStringList{"--destination", "out", "--source", "site.wpress"}
        << "out/site";
    // If the positional argument were taken as the source, the program would look for a file
    // called "**". As a pattern it matches every path, so the whole tree is expected.
    QTest::newRow("the source option wins: a positional argument is then a pattern")
        << "site.wpress" << QStringList{"-s", "site.wpress", "**", "-d", "out"} << "out/site";
    // Gives "site", not "site.2024".
    QTest::newRow("the base name stops at the first dot")
        << "site.2024.wpress" << QStringList{"-s", "site.2024.wpress", "-d", "out"} << "out/site";
    QTest::newRow("a source in another folder")
        << "in/site.wpress" << QStringList{"-s", "in/site.wpress", "-d", "out"} << "out/site";
    // "out/" is joined to the name with another "/", and the doubled slash is expected in the
    // printed path. On disk it leads to the same folder.
    QTest::newRow("the destination is joined as given")
        << "site.wpress" << QStringList{"-s", "site.wpress", "-d", "out/"} << "out//site";
    QTest::newRow("an absolute destination")
        << "site.wpress" << QStringList{"-s", "site.wpress", "-d", "@/out"} << "@/out/site";
}

void TestCommandLine::successfulRunsPrintProgressAndWriteTheTree()
{
    QFETCH(QString, archiveName);
    QFETCH(QStringList, arguments);
    QFETCH(QString, outputFolder);

    // "@" stands for the work folder, for the rows about absolute paths.
    for (QString &argument : arguments)
        argument.replace('@', work->path());
    // The expected folder gets the same replacement as the arguments, so both name the same
    // absolute path.
    outputFolder.replace('@', work->path());

    QVERIFY(QDir(work->path()).mkpath("out"));
    // Only the row with a source in another folder needs it, but write() does not create folders.
    // It lies beside "out", so the check of what "out" holds does not see it.
    QVERIFY(QDir(work->path()).mkpath("in"));
    Site site = smallSite("chosen");
    write(archiveName, archiveOf(site.writer));
    // A decoy with the same paths but another index.php. If the program picked the wrong archive,
    // the comparison of the trees would show it.
    write("other.wpress", archiveOf(smallSite("other").writer));

    const Run result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.err, QByteArray());
    const QByteArray folder = outputFolder.toUtf8();
    verifyProgressOutput(result.out,
                         "File : " + QFileInfo(archiveName).fileName().toUtf8() +
                             "\nTo   : " + folder + '\n',
                         "\nDone. Extracted to: " + folder + '\n');
    QCOMPARE(result.status, 0);
    // absoluteFilePath returns an absolute path unchanged and puts a relative one below the work
    // folder, so one line serves both kinds of rows.
    QCOMPARE(filesBelow(QDir(work->path()).absoluteFilePath(outputFolder)), site.files);
    QCOMPARE(QDir(path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"site"});
}

// A file of zero bytes counts as a valid backup with no entries, while one of 100 bytes is
// refused.
void TestCommandLine::anEmptyArchiveGivesAnEmptyFolder()
{
    QVERIFY(QDir(work->path()).mkpath("out"));
    write("empty.wpress", QByteArray());

    const Run result = run({"-s", "empty.wpress", "-d", "out"});
    QVERIFY(result.finished);
    QCOMPARE(result.err, QByteArray());
    // No redraw is drawn as there is nothing to walk. The output is compared directly because
    // verifyProgressOutput would insist on a last redraw at 100.
    QCOMPARE(
        result.out,
        QByteArray("File : empty.wpress\nTo   : out/empty\n\nDone. Extracted to: out/empty\n"));
    QCOMPARE(result.status, 0);
    QCOMPARE(entriesBelow(path("out")), QStringList{"empty/"});
}

// ---------------------------------------------------------------------------------------------

void TestCommandLine::perFileErrorsAreReportedAndTheRunEndsWithStatusTwo_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<QByteArray>("expectedErr");
    QTest::addColumn<FileTree>("expectedFiles");

    // Given to the entries before and after the bad one, so the expected tree proves that the run
    // went on past the error.
    const QByteArray good = "<?php echo 'still here';\n";
    {
        // The bad entry is added through site.writer, which leaves site.files alone: it is in the
        // archive but not in the expected tree. The message still counts it, 1 of 3.
        Site site;
        site.file(".", "before.php", good);
        site.writer.addFile(".", "../escaped.txt", "must not leave the folder\n");
        site.file("wp-content", "after.php", good);
        QTest::newRow("an entry leading out of the folder is skipped")
            << archiveOf(site.writer) << QStringList()
            << QByteArray("\nError: Refused to write outside the output folder: ../escaped.txt. "
                          "Skipping.\nError: 1 of 3 files could not be extracted.\n")
            << site.files;
    }
    {
        // addStored writes its content as given, so the chunk without data reaches the program
        // untouched. The file is created before its content fails, hence the empty entry put into
        // site.files by hand. The metadata entry counts too, which makes 4.
        Options zlib;
        zlib.compression = Compression::Zlib;
        Site site(zlib);
        site.metadata().file(".", "before.php", good);
        site.writer.addStored(".", "broken.php", testwriter::chunk(QByteArray()));
        site.files.insert("broken.php", QByteArray()); // left empty
        site.file("wp-content", "after.php", good);
        QTest::newRow("a damaged compressed entry is skipped and left empty")
            << archiveOf(site.writer) << QStringList()
            << QByteArray("\nError: Error processing file 'broken.php': Invalid chunk size. "
                          "Skipping.\nError: 1 of 4 files could not be extracted.\n")
            << site.files;
    }
    {
        // The archive as a whole accepts "right", so the run starts, and only other.php, encrypted
        // with another password, fails. With a changing IV, decrypting with the wrong password
        // could now and then end in valid padding and report nothing.
        Options encrypted;
        encrypted.password = "right";
        Site site(encrypted);
        site.metadata().file(".", "before.php", good);
        // A fixed IV keeps the other password's padding failure the same on every run.
        site.writer.addStored(
            ".", "other.php",
            testwriter::encryptBuffer(good, "another", QByteArray("0123456789abcdef")));
        site.files.insert("other.php", QByteArray()); // left empty
        site.file("wp-content", "after.php", good);
        QTest::newRow("an entry that does not decrypt is skipped and left empty")
            << archiveOf(site.writer) << QStringList{"-p", "right"}
            << QByteArray("\nError: Error processing file 'other.php': Decryption finalization "
                          "failed (damaged data). Skipping.\nError: 1 of 4 files could not be "
                          "extracted.\n")
            << site.files;
    }
}

void TestCommandLine::perFileErrorsAreReportedAndTheRunEndsWithStatusTwo()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, extraArguments);
    QFETCH(QByteArray, expectedErr);
    QFETCH(FileTree, expectedFiles);

    QVERIFY(QDir(work->path()).mkpath("out"));
    write("site.wpress", archive);

    const Run result = run(QStringList{"-s", "site.wpress", "-d", "out"} + extraArguments);
    QVERIFY(result.finished);
    QCOMPARE(result.err, expectedErr);
    // A skipped entry still moves the walk forward, so the bar ends at 100 here as well.
    verifyProgressOutput(result.out, "File : site.wpress\nTo   : out/site\n",
                         "\nDone. Extracted to: out/site\n");
    // The files that could be written stay; the status says that not all could.
    QCOMPARE(result.status, 2);
    QCOMPARE(filesBelow(path("out/site")), expectedFiles);
    // Looks through the whole work folder, because "../escaped.txt" seen from out/site would land
    // in out/, outside the tree compared above.
    QCOMPARE(entriesBelow(work->path()).filter("escaped"), QStringList());
}

// The refused entry comes first and the large one second, so the error falls between redraws.
// verifyProgressOutput cannot be used, as it accepts nothing between them.
void TestCommandLine::aPerFileErrorInterruptsTheProgressLineWhichThenGoesOn()
{
    Site site;
    site.writer.addFile(".", "../escaped.txt", "must not leave the folder\n");
    // Its 262144 bytes make up most of the archive, which leaves plenty of progress to draw after
    // the error.
    site.file(".", "large.bin", QByteArray(256 * 1024, 'x')); // read in several pieces
    QVERIFY(QDir(work->path()).mkpath("out"));
    write("site.wpress", archiveOf(site.writer));

    // Both streams are flushed after every message, so one pipe keeps their order.
    const Run result =
        run({"-s", "site.wpress", "-d", "out"}, QProcessEnvironment::systemEnvironment(), 180000,
            QProcess::MergedChannels);
    QVERIFY(result.finished);
    QCOMPARE(result.status, 2);
    const QByteArray error =
        "\nError: Refused to write outside the output folder: ../escaped.txt. Skipping.\n";
    const int at = result.out.indexOf(error);
    QVERIFY2(at > 0, result.out.constData());
    // A redraw ends in "] ", three places for the number and "%", six characters in all. The error
    // brings its own line break, so the "%" stands right before it.
    QVERIFY2(result.out.mid(at - 6, 6).endsWith('%'), "the error does not follow a progress line");
    QVERIFY2(result.out.mid(at + error.size()).startsWith("\r["),
             "the progress line does not go on after the error");
    // Also fixes the order at the end: the closing line goes to standard output first, then the
    // count of failures to standard error.
    QVERIFY(result.out.endsWith(
        "\nDone. Extracted to: out/site\nError: 1 of 2 files could not be extracted.\n"));
    QCOMPARE(filesBelow(path("out/site")), site.files);
}

// ---------------------------------------------------------------------------------------------

namespace {
// The metadata entry goes in first, then the generated tree. Because file() records each entry as
// it writes it, the returned site holds both the archive and the tree to expect.
Site siteOf(const Options &options, int fileCount, quint32 seed)
{
    Site site(options);
    site.metadata();
    for (const testwriter::TreeFile &file : testwriter::siteTree(fileCount, seed))
        site.file(file.prefix, file.name, file.data);
    return site;
}
} // namespace

void TestCommandLine::compressedSiteTreesExtractByteForByte_data()
{
    QTest::addColumn<int>("compression");
    // The enum travels as an int, which QTest can store without a declaration, and is cast back
    // after QFETCH.
    QTest::newRow("zlib") << int(Compression::Zlib);
    QTest::newRow("gzip") << int(Compression::Gzip);
    QTest::newRow("bzip2") << int(Compression::Bzip2);
}

void TestCommandLine::compressedSiteTreesExtractByteForByte()
{
    QFETCH(int, compression);
    Options options;
    options.compression = Compression(compression);
    options.chunkSize = 64 * 1024; // large files span several chunks
    // The seed includes the compression, so the rows do not share one.
    const Site site = siteOf(options, 300, 20240501u + quint32(compression));
    // files is keyed by path, so generated files with equal paths would count once. The bound
    // keeps the test from passing on a tree that has shrunk to almost nothing.
    QVERIFY(site.files.size() > 250);

    QVERIFY(QDir(work->path()).mkpath("out"));
    write("site.wpress", archiveOf(site.writer));

    const Run result = run({"-s", "site.wpress", "-d", "out"});
    QVERIFY(result.finished);
    QCOMPARE(result.err, QByteArray());
    verifyProgressOutput(result.out, "File : site.wpress\nTo   : out/site\n",
                         "\nDone. Extracted to: out/site\n");
    QCOMPARE(result.status, 0);
    const FileTree extracted = filesBelow(path("out/site"));
    // Must come before the loop: value() returns an empty array for a missing path, so a lost
    // empty file would otherwise pass. In the loop a mismatch names the path instead of printing
    // the content.
    QCOMPARE(extracted.keys(), site.files.keys());
    for (auto it = site.files.cbegin(); it != site.files.cend(); ++it)
        QVERIFY2(extracted.value(it.key()) == it.value(), qPrintable(it.key()));
}

void TestCommandLine::encryptedArchivesExtractWithThePassword_data()
{
    QTest::addColumn<int>("compression");
    // Without compression the encrypted content is cut into segments of this size, with
    // compression it follows the chunks, so the rows take different paths through the decoder.
    QTest::newRow("in 512032-byte segments, uncompressed") << int(Compression::None);
    QTest::newRow("in chunks, zlib") << int(Compression::Zlib);
    QTest::newRow("in chunks, bzip2") << int(Compression::Bzip2);
}

void TestCommandLine::encryptedArchivesExtractWithThePassword()
{
    QFETCH(int, compression);
    Options options;
    options.compression = Compression(compression);
    options.password = "correct horse";
    Site site = siteOf(options, 40, 7u);
    QByteArray large(1000000, '\0'); // one full segment and a short one
    // i * 7 alone would repeat every 256 bytes. The second term shifts the pattern by one every
    // 1000 bytes: byte 1000 is 7001 mod 256 = 89 instead of 88. Segments that were swapped or
    // repeated would thus change the content.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 1000);
    site.file("wp-content/uploads", "large.bin", large);

    QVERIFY(QDir(work->path()).mkpath("out"));
    write("site.wpress", archiveOf(site.writer));

    // The space in the password needs no quoting, since the arguments are passed as a list and not
    // through a shell.
    const Run result = run({"-s", "site.wpress", "-d", "out", "-p", "correct horse"});
    QVERIFY(result.finished);
    QCOMPARE(result.err, QByteArray());
    verifyProgressOutput(result.out, "File : site.wpress\nTo   : out/site\n",
                         "\nDone. Extracted to: out/site\n");
    QCOMPARE(result.status, 0);
    const FileTree extracted = filesBelow(path("out/site"));
    QCOMPARE(extracted.keys(), site.files.keys());
    for (auto it = site.files.cbegin(); it != site.files.cend(); ++it)
        QVERIFY2(extracted.value(it.key()) == it.value(), qPrintable(it.key()));
    // The password must not be echoed. Standard error needs no such check, as it was found empty
    // above.
    QVERIFY(!result.out.contains("correct horse"));
}

// ---------------------------------------------------------------------------------------------

void TestCommandLine::helpAndVersionAreAnsweredByTheParser_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::newRow("-h") << QStringList{"-h"} << true;
    // The help must win over a complete extraction command. The test then finds "out" empty.
    QTest::newRow("--help, even with a source and a destination")
        << QStringList{"-s", "site.wpress", "-d", "out", "--help"} << true;
    QTest::newRow("-v") << QStringList{"-v"} << false;
    QTest::newRow("--version") << QStringList{"--version"} << false;
}

void TestCommandLine::helpAndVersionAreAnsweredByTheParser()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QVERIFY(QDir(work->path()).mkpath("out"));
    // A valid archive is in place, so an extraction could really have taken place if the options
    // had not been answered first.
    write("site.wpress", archiveOf(smallSite("help").writer));

    const Run result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QCOMPARE(entriesBelow(path("out")), QStringList());
    if (!help) {
        QCOMPARE(result.out, QByteArray("kestrune 0.1.0\n"));
        return;
    }
    // The usage line below joins KESTRUNE_EXECUTABLE to its neighbours at compile time, so the
    // macro has to be a string literal.
    const QString text = QString::fromUtf8(result.out);
    // The usage line, then one line or two for each mode (the packaging test checks that they
    // name every option), then the description.
    QVERIFY2(text.startsWith("Usage: " KESTRUNE_EXECUTABLE " [options] [file] [pattern...]\n"
                             "       kestrune -d FOLDER "),
             qPrintable(text));
    QVERIFY2(text.contains("\n       kestrune -h | --help | --help-all | -v | --version\n"),
             qPrintable(text));
    QVERIFY2(text.contains("\n\nKestrune - Brantwell and Backup extractor\n"), qPrintable(text));
    // " +" leaves the width of the option column open, while the line breaks at both ends demand
    // that each description stands whole on its line.
    static const QRegularExpression lines[] = {
        QRegularExpression("\\n  -h, --help +Displays help on commandline options\\.\\n"),
        QRegularExpression("\\n  -v, --version +Displays version information\\.\\n"),
        QRegularExpression("\\n  -s, --source <source> +Backup file to open \\(\\.wpress\\)\\n"),
        QRegularExpression("\\n  -d, --destination <destination> +Directory to extract the "
                           "backup into\\n"),
        QRegularExpression("\\n  -p, --password <password> +Password for encrypted backup\\n"),
        QRegularExpression("\\nArguments:\\n  file +Backup file to open \\(\\.wpress\\)\\n"),
    };
    for (const QRegularExpression &line : lines)
        QVERIFY2(line.match(text).hasMatch(), qPrintable(line.pattern()));
    // The usage text above may name the options in another order, so only the part from "Options:"
    // on is looked at. The patterns checked before have found all three lines; a missing name
    // would give -1 and could pass as coming first.
    const QString options = text.mid(text.indexOf("\nOptions:\n"));
    QVERIFY(options.indexOf("--source") < options.indexOf("--destination"));
    QVERIFY(options.indexOf("--destination") < options.indexOf("--password"));
}

// ---------------------------------------------------------------------------------------------

void TestCommandLine::theWindowFaceWithoutDisplayExplainsAndFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Without both a source and a destination the program turns to its window, so all five rows
    // expect the same message, whichever part is missing.
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("a source without a destination") << QStringList{"-s", "site.wpress"};
    QTest::newRow("a positional file without a destination") << QStringList{"site.wpress"};
    QTest::newRow("a source and a password without a destination")
        << QStringList{"-s", "site.wpress", "-p", "secret"};
    QTest::newRow("a destination without a source") << QStringList{"-d", "out"};
}

void TestCommandLine::theWindowFaceWithoutDisplayExplainsAndFails()
{
    QFETCH(QStringList, arguments);
    // The archive exists, so the failure can only come from the missing display, not from an
    // unreadable source.
    write("site.wpress", archiveOf(smallSite("window").writer));

    // As on a server reached over SSH: no display and no platform chosen.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three have to go: any one left over from the developer's session could let the window
    // open.
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");

    // A window shown on an invisible platform would wait for ever: bound the wait.
    const Run result = run(arguments, environment, 30000);
    // Also false when the program ended by a signal. Qt aborts an application that finds no usable
    // platform, so this demands that the program notices first and ends with its own message and
    // status.
    QVERIFY2(result.finished, "the window face did not end on its own");
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, noDisplayMessage);
    QCOMPARE(result.status, 1);
    QCOMPARE(entriesBelow(work->path()), QStringList{"site.wpress"});
}

void TestCommandLine::consoleRunsNeedNoDisplayPlatform_data()
{
    QTest::addColumn<QStringList>("arguments");
    // One row for each way to run without a window. "-d ." puts the output in the work folder
    // itself, so no folder has to be made beforehand.
    QTest::newRow("an extraction") << QStringList{"-q", "-s", "site.wpress", "-d", "."};
    QTest::newRow("a restore") << QStringList{"-q", "site.wpress", "-C", "."};
    QTest::newRow("a test") << QStringList{"-q", "-t", "site.wpress"};
    QTest::newRow("a listing") << QStringList{"-l", "site.wpress"};
    QTest::newRow("contents to standard output") << QStringList{"-O", "site.wpress"};
    QTest::newRow("a rescue") << QStringList{"-q", "--rescue", "site.wpress", "-d", "."};
    QTest::newRow("the help") << QStringList{"--help"};
    QTest::newRow("the version") << QStringList{"--version"};
}

// A run without the window starts no widget application: a platform that cannot be loaded, which
// would end the window at its start, does not stop it.
void TestCommandLine::consoleRunsNeedNoDisplayPlatform()
{
    QFETCH(QStringList, arguments);
    write("site.wpress", archiveOf(smallSite("console").writer));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Loading this platform is bound to fail, so a run that started a window application by
    // mistake could not end with status 0.
    environment.insert("QT_QPA_PLATFORM", "no-such-platform");

    const Run result = run(arguments, environment, 30000);
    // The reason the runner gives and the program's own words are joined, as a failed start has
    // only the first and a crash may need the second.
    QVERIFY2(result.finished, qPrintable(result.error + QString::fromLocal8Bit(result.err)));
    QCOMPARE(result.status, 0);
    // Other messages are let through here. Only a mention of the platform would show that the
    // program tried to load one.
    QVERIFY(!result.err.contains("platform"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
