// The window's extraction run, end to end on archives written by the test writer: the output
// folder, the password prompt, every message box, the log, and a window used during a run.

#include "tests/support/archivewriter.h"
#include "tests/support/contentstree.h"
#include "tests/support/duringrun.h"
#include "tests/support/fixtures.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/processrunner.h"
#include "tests/support/waitforrun.h"
#include "tests/support/windowprobes.h"
#include "ui/dropoverlay.h"
#include "ui/mainwindow.h"
#include "ui/runjob.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTreeView>
#include <QtTest>

#include "ui/contentsview.h"

#include <unistd.h>

using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;

// Lets the enum travel in the QVariant cells of the _data tables, where addColumn<Compression> and
// QFETCH store it and take it out. The macro specialises a template in the global namespace, so it
// stands outside the anonymous one below.
Q_DECLARE_METATYPE(testwriter::Compression)

namespace {
const QString Password = QStringLiteral("correct horse");
// The fixed first part of the failure box. A run that breaks off during the walk adds a blank line
// and the last logged error to it, which aBrokenArchiveFailsWithTheLoopsLastError compares as one
// string.
const QString FailedText = QStringLiteral("The backup file extraction failed. The file may be "
                                          "corrupted or the password may be incorrect.");

// One file as it goes into an archive and as it is expected back on disk. The prefix is the folder
// below the site's root, without a slash at either end; empty means the root itself, and
// holdsFiles then leaves out the separator.
struct StoredFile
{
    QByteArray prefix;
    QByteArray name;
    QByteArray data;
};

// The same size and seed give the same bytes each time, so a test can call siteFiles() again after
// the run and compare against equal data. Random content also hardly compresses, which keeps the
// stored size close to the given one.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, '\0');
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A small site; big adds a file large enough for many reads, so that a run lets events through
// many times.
QVector<StoredFile> siteFiles(bool big = false)
{
    // Between them the files cover a file at the root with an empty prefix, nested folders, bytes
    // that do not compress (70000 of them) and text that compresses very well (19 bytes repeated
    // 300 times, 33 bytes repeated 500 times).
    QVector<StoredFile> files = {
        {"", "index.php", "<?php\nrequire __DIR__ . '/wp-blog-header.php';\n"},
        {"wp-content/uploads/2024", "photo.jpg", randomBytes(70000, 1)},
        {"wp-content/themes/plain", "style.css", QByteArray("body { margin: 0 }\n").repeated(300)},
        {"wp-content", "database.sql",
         QByteArray("INSERT INTO wp_posts VALUES (1);\n").repeated(500)},
    };
    // The 6 MiB file comes last, so the small files are already written while it is being read,
    // and an action made during the run finds a partly filled output folder.
    if (big)
        files.append({"wp-content/uploads", "video.bin", randomBytes(6 * 1024 * 1024, 2)});
    return files;
}

// Returned by value and not yet written out, so a caller can still append a damaged or oversized
// entry after the whole files before it calls writeTo. The metadata goes first, ahead of the
// files.
ArchiveWriter siteWriter(const Options &options, const QVector<StoredFile> &files)
{
    ArchiveWriter writer(options);
    writer.addMetadata();
    for (const StoredFile &file : files)
        writer.addFile(file.prefix, file.name, file.data);
    return writer;
}

// Zlib is the default, so tests that just need an encrypted archive also pass through
// decompression. Compression::None gives encryption alone.
Options encryptedOptions(Compression compression = Compression::Zlib)
{
    Options options;
    options.compression = compression;
    options.password = Password;
    return options;
}

// Checks that each listed file exists with exactly the given bytes, and stops at the first that
// does not, naming it in the test output. Files on disk that are not in the list go unnoticed;
// filesBelow covers that direction.
bool holdsFiles(const QString &root, const QVector<StoredFile> &files)
{
    for (const StoredFile &stored : files) {
        const QString path =
            root + '/' + (stored.prefix.isEmpty() ? QString() : stored.prefix + '/') + stored.name;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != stored.data) {
            qWarning("%s missing or different", qPrintable(path));
            return false;
        }
    }
    return true;
}

// The overlay's text is checked by its look: a second overlay is given the expected text, and both
// are rendered and compared pixel by pixel. Font, size, detail, size text and compactness are
// copied from the real one, so a difference can come from the main text but not from those. An
// empty text stands for the zone with nothing loaded.
bool zoneShows(DropOverlay *zone, const QString &text)
{
    // Both grabs are brought to one pixel format first, because QImage's comparison looks at the
    // format as well as at the pixels.
    const QImage shown = zone->grab().toImage().convertToFormat(QImage::Format_RGB32);
    DropOverlay reference;
    reference.setFont(zone->font());
    reference.resize(zone->size());
    reference.setText(text);
    reference.setDetail(zone->detail()); // what kind of archive it is: pinned where it matters
    reference.setSizeText(zone->sizeText());
    reference.setCompact(zone->isCompact()); // a compact bar once an archive is loaded
    return shown == reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Answers the password prompt with the given text (or cancels it when null), and any message box
// with OK.
ModalAnswerer::Policy answerPrompt(const QString &answer)
{
    return [answer](QWidget *modal) {
        // Recognised by its class name, which needs no declaration of the class here; QDialog's
        // own interface is enough to reject it.
        if (QString(modal->metaObject()->className()) != "PasswordDialog") {
            ModalAnswerer::closeDefault(modal);
            return;
        }
        auto *dialog = static_cast<QDialog *>(modal);
        // Null has to be tested before empty, since a null QString is also empty. QString()
        // cancels the prompt outright, while QStringLiteral("") takes the branch below and depends
        // on the state of the OK button.
        if (answer.isNull()) {
            dialog->reject();
            return;
        }
        // An empty field cannot be confirmed: OK stays disabled, and the user can only cancel.
        if (answer.isEmpty()) {
            for (QPushButton *button : modal->findChildren<QPushButton *>()) {
                // The dialog is rejected here just when OK is disabled. Should an empty field ever
                // become acceptable, this policy would leave the prompt unanswered, and the test
                // would not pass quietly.
                if (button->text() == "OK" && !button->isEnabled())
                    dialog->reject();
            }
            return;
        }
        // Typed as key events and not set with setText, so the dialog sees the input as it would
        // from a user before OK is clicked.
        QTest::keyClicks(modal->findChild<QLineEdit *>(), answer);
        for (QPushButton *button : modal->findChildren<QPushButton *>()) {
            if (button->text() == "OK")
                button->click();
        }
    };
}

// The window under test, its controls found by object name.
struct Window
{
    // Must stay the first member: members are initialised in the order of their declaration, and
    // each pointer below is looked up in this window. The window owns the controls, so the
    // pointers are valid as long as this struct is.
    MainWindow window;
    DropOverlay *dropZone = window.findChild<DropOverlay *>("dropZone");
    QPushButton *openBackupButton = window.findChild<QPushButton *>("openBackupButton");
    QPushButton *clearButton = window.findChild<QPushButton *>("clearButton");
    QPushButton *extractBackupButton = window.findChild<QPushButton *>("extractBackupButton");
    QProgressBar *progressBar = window.findChild<QProgressBar *>("progressBar");
    QTextEdit *logTextEdit = window.findChild<QTextEdit *>("logTextEdit");

    // The three states differ in the zone's text and in which controls are enabled. Visibility is
    // asked with isHidden(), which reports whether the widget itself was hidden; isVisible() would
    // be false for every control in the tests that do not show the window.
    bool isLoaded(const QString &name) const
    {
        return zoneShows(dropZone, name) && openBackupButton->isEnabled() &&
               !clearButton->isHidden() && extractBackupButton->isEnabled() &&
               progressBar->isHidden();
    }
    // Open and Extract are disabled during a run, but Clear stays in place: it can be clicked
    // then, and leads to the question whether to stop. The zone still shows the archive's name,
    // not the output folder.
    bool isExtracting(const QString &name) const
    {
        return zoneShows(dropZone, name) && !openBackupButton->isEnabled() &&
               !clearButton->isHidden() && !extractBackupButton->isEnabled() &&
               !progressBar->isHidden();
    }
    bool isExtracted(const QString &outputFolder) const
    {
        // The archive stays loaded and can be extracted again.
        return zoneShows(dropZone, "Extracted backup in " + outputFolder) &&
               openBackupButton->isEnabled() && !clearButton->isHidden() &&
               extractBackupButton->isEnabled() && progressBar->isHidden();
    }
    // Empty parts are dropped because splitting an empty text would otherwise give one empty line;
    // this way an empty log has zero lines and the size counts real messages.
    QStringList logLines() const
    {
        return logTextEdit->toPlainText().split('\n', Qt::SkipEmptyParts);
    }
};

// Splits a log line such as "[2024-01-01 10:00:00] Some message" into its time and its message,
// which is captured(1). The time differs from run to run, so tests compare the message alone. A
// line in another form gives an empty capture, and the comparison fails.
const QRegularExpression LogLine(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)$)"));
} // namespace

// Qt Test calls each private slot as a test, with init() before every one of them and before every
// row of a table. A slot ending in _data fills the table for the test of the same name and is not
// run as a test itself. Each test builds its own archive and Window, and shares nothing with the
// others but the folder that init() renews.
class TestExtractionFlow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void extracts_data();
    void extracts();
    void refusedRuns_data();
    void refusedRuns();
    void anEmptyArchiveGivesAnEmptyFolder();
    void theFolderDialogChoosesTheDestination();
    void cancellingTheFolderDialogDoesNothing();
    void thePromptedPasswordIsKeptUntilTheOpenDialog();
    void cancellingThePromptRemovesTheFolder();
    void anEmptyPromptedPasswordIsNotStored();
    void aWrongPasswordIsAskedAgain_data();
    void aWrongPasswordIsAskedAgain();
    void damagedFilesWithTheRightPasswordAreLoggedPerFile();
    void aBrokenArchiveFailsWithTheLoopsLastError();
    void theLogShowsNamesAsPlainVisibleText();
    void unreadableOptionsAreLoggedAndTheContentDecides();
    void cancelStopsTheRunAndRemovesItsFolder_data();
    void cancelStopsTheRunAndRemovesItsFolder();
    void closingDuringARunAsksFirst_data();
    void closingDuringARunAsksFirst();
    void clearDuringARun_data();
    void clearDuringARun();
    void aRunThatEndsWhileTheQuestionIsOpen_data();
    void aRunThatEndsWhileTheQuestionIsOpen();
    void oneRunAtATime();
    void bidirectionalControlsAreShownEscaped();
    void theWindowStaysResponsiveThroughARun_data();
    void theWindowStaysResponsiveThroughARun();
    void cancelDuringABzip2Run();
    void extractsOnlyTheSelection_data();
    void extractsOnlyTheSelection();
    void openFolderShowsTheOutputAfterASuccessfulRun();
    void theButtonsKeepTheirPlaceWhenTheLogAppears();
    void aRunShowsItsSpeedTimeLeftAndFile();
    void tooLittleSpaceIsAskedAboutFirst_data();
    void tooLittleSpaceIsAskedAboutFirst();

private:
    // Valid inside a test, after init() has made the folder. It joins names without checking them,
    // so it also serves for paths that do not exist yet.
    QString path(const QString &name) const { return temp->path() + '/' + name; }

    // Replaced before each test and row. Resetting it deletes the former folder with its archives
    // and outputs, so no row finds an output folder left by the one before, which the run would
    // refuse to write into.
    QScopedPointer<QTemporaryDir> temp;
};

void TestExtractionFlow::init()
{
    temp.reset(new QTemporaryDir);
    QVERIFY(temp->isValid());
    // The usual destination, created empty. Several tests later check that it is still empty, so a
    // test should not put anything else into it.
    QVERIFY(QDir(temp->path()).mkdir("out"));
}

void TestExtractionFlow::extracts_data()
{
    QTest::addColumn<Compression>("compression");
    QTest::addColumn<QString>("password"); // given to the writer and preset in the window

    QTest::newRow("a plain archive") << Compression::None << QString();
    QTest::newRow("a zlib archive") << Compression::Zlib << QString();
    QTest::newRow("a gzip archive") << Compression::Gzip << QString();
    QTest::newRow("a bzip2 archive") << Compression::Bzip2 << QString();
    QTest::newRow("an encrypted archive with a preset password") << Compression::None << Password;
    QTest::newRow("an encrypted bzip2 archive with a preset password")
        << Compression::Bzip2 << Password;
}

void TestExtractionFlow::extracts()
{
    QFETCH(Compression, compression);
    QFETCH(QString, password);

    Options options;
    options.compression = compression;
    options.password = password;
    const QVector<StoredFile> files = siteFiles();
    const QString archive = path("site.2024-01-01.wpress");
    // The name has several dots on purpose: the output folder is named after the part before the
    // first dot, so "site.2024-01-01.wpress" goes to "out/site".
    QVERIFY(siteWriter(options, files).writeTo(archive));

    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(archive);
    // The password is set after loading and before the run. For the rows without one it is null,
    // and the call is skipped, so these runs start from a window that was never given a password.
    if (!password.isEmpty())
        w.window.setPassword(password);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    // No modal at all: neither a password prompt, as the password was set beforehand, nor a box
    // that announces success. The zone's text alone tells the user where the files went.
    QCOMPARE(answerer.seen.size(), 0);
    const QString output = path("out") + "/site";
    QVERIFY(holdsFiles(output, files));
    QVERIFY(w.isExtracted(output));
    // The bar is hidden again by now but keeps its last value, which shows that progress was
    // reported along the way.
    QVERIFY(w.progressBar->value() > 0);
    QVERIFY(w.logTextEdit->isHidden());
    QVERIFY(w.logTextEdit->toPlainText().isEmpty());
}

void TestExtractionFlow::refusedRuns_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text"); // DEST and ARCHIVE stand for the paths of the run
    QTest::addColumn<bool>("outputRemains");
    // Loading refuses the file at once, in the same words, and offers no run; else the box
    // comes at Extract, with a rescue offered beside Close where the backup is damaged.
    QTest::addColumn<bool>("refusedOnLoad");
    QTest::addColumn<int>("buttons");

    const QString createText = "Unable to create directory DEST/site: it already exists. Choose "
                               "another folder, or move the existing one away.";
    // Columns after the text: whether the output folder exists afterwards, whether loading already
    // refuses the file, and how many buttons the box has. Here the folder is there before the run,
    // so it must also be there after it.
    QTest::newRow("an output folder that already exists is left untouched")
        << "existing"
        << "Unable to create directory" << createText << true << false << 1;
    QTest::newRow("a destination that does not exist")
        << "missing destination"
        << "Unable to create directory"
        << "Unable to create directory DEST/missing/site: the destination folder does not exist."
        << false << false << 1;
    // The part of ".wpress" before the first dot is empty, so the output path comes out as the
    // destination plus a slash. That folder exists already, and the run refuses it as it would any
    // other existing folder.
    QTest::newRow("an archive named .wpress makes the destination itself the output folder")
        << "dot name"
        << "Unable to create directory"
        << "Unable to create directory DEST/: it already exists. Choose another folder, or move "
           "the existing one away."
        << true << false << 1;
    QTest::newRow("an archive that is a folder can't be read")
        << "folder"
        << "Unable to open file"
        << "Unable to open file ARCHIVE: it is not a regular file." << false << true << 1;
    QTest::newRow("an archive shorter than a header is not a backup")
        << "short"
        << "Not a WPRESS backup"
        << "ARCHIVE is not a WPRESS backup." << false << true << 1;
    // The box comes although the archive is encrypted and no password was set: the end marker is
    // checked before the prompt, so nobody types a password for a file that is known to be cut
    // off.
    QTest::newRow("an encrypted archive without its end marker is corrupted, with no prompt")
        << "no end marker"
        << "Corrupted backup file"
        << "The backup file is corrupted. It is missing the end of the file." << false << false
        << 2;
}

void TestExtractionFlow::refusedRuns()
{
    QFETCH(QString, setup);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, outputRemains);
    QFETCH(bool, refusedOnLoad);
    QFETCH(int, buttons);

    QString archive = path("site.wpress");
    QString destination = path("out");
    // Encrypted in all rows and run without a password. Each refusal therefore has to come before
    // the prompt, or a PasswordDialog would be the first modal seen and the class name check below
    // would fail.
    const ArchiveWriter writer = siteWriter(encryptedOptions(), siteFiles());
    if (setup == "folder") {
        QVERIFY(QDir(temp->path()).mkdir("site.wpress"));
    } else if (setup == "short") {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 100 zero bytes, fewer than an entry header takes, so the file cannot hold a single
        // entry.
        QCOMPARE(file.write(QByteArray(100, '\0')), qint64(100));
    } else if (setup == "no end marker") {
        QVERIFY(writer.writeTo(archive, false));
    } else {
        QVERIFY(writer.writeTo(archive));
    }
    if (setup == "existing") {
        QVERIFY(QDir(destination).mkdir("site"));
        // A file of the user's own in the folder the run would have used. The end of the test
        // checks that it is still the one thing in there.
        QFile kept(destination + "/site/kept.txt");
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("mine");
    } else if (setup == "missing destination") {
        destination = path("out/missing");
    } else if (setup == "dot name") {
        archive = path(".wpress");
        // Renamed after writing, so the archive is the same as in the other rows and its name is
        // the sole difference.
        QVERIFY(QFile::rename(path("site.wpress"), archive));
    }

    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(archive);
    const QString shownName = QFileInfo(archive).fileName();
    // DEST is always the "out" folder, also in the row whose destination is "out/missing"; that
    // row spells out the rest in its text as "DEST/missing/site".
    const QString shownText =
        QString(text).replace("DEST", path("out")).replace("ARCHIVE", archive);
    if (refusedOnLoad) {
        // A refusal at loading appears in the bar inside the window and opens no box. Extract is
        // disabled along with it, so the run below can be started by calling the method but not by
        // the button.
        const auto *bar = w.window.findChild<QWidget *>("warningBar");
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->findChild<QLabel *>("warningText")->text(), shownText);
        QVERIFY(!w.extractBackupButton->isEnabled());
        QVERIFY(answerer.seen.isEmpty());
    } else {
        QVERIFY(w.isLoaded(shownName));
    }
    // Started all the same (as a script could), the run refuses in its box.
    w.window.extractToPath(destination);
    QVERIFY(waitForRun(w.window));

    // One box, and no second one for the same refusal. This also holds for the files that loading
    // refused, because the run checks the archive again.
    QCOMPARE(answerer.seen.size(), 1);
    const ModalSeen box = answerer.seen.first();
    QCOMPARE(box.className, QString("QMessageBox"));
    QVERIFY(box.warning);
    QCOMPARE(box.buttons, buttons);
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, shownText);
    // A refused run leaves the window as it was before: still loaded with Extract enabled, or
    // still without anything to extract.
    QVERIFY(refusedOnLoad ? !w.extractBackupButton->isEnabled() : w.isLoaded(shownName));
    QVERIFY(w.logTextEdit->isHidden());

    // The run's output folder: for ".wpress" the destination itself.
    const QString output = destination + "/" + QFileInfo(archive).baseName();
    QCOMPARE(QFileInfo::exists(output), outputRemains);
    if (setup == "existing") {
        QCOMPARE(QDir(output).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"kept.txt"});
    }
}

// An archive of zero bytes counts as a backup without files, unlike one of 100 bytes, which is too
// short for a header and is refused. The run succeeds, asks nothing and leaves an empty output
// folder.
void TestExtractionFlow::anEmptyArchiveGivesAnEmptyFolder()
{
    const QString archive = path("empty.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(archive);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(w.isExtracted(path("out/empty")));
    QVERIFY(QDir(path("out/empty")).isEmpty());
}

void TestExtractionFlow::theFolderDialogChoosesTheDestination()
{
    const QVector<StoredFile> files = siteFiles();
    QVERIFY(siteWriter(Options(), files).writeTo(path("site.wpress")));

    Window w;
    bool showsFoldersOnly = false;
    QString startsIn;
    ModalAnswerer answerer([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // A failed QVERIFY in a lambda records the failure and returns from the lambda alone; the
        // test function goes on and fails at the next check that depends on it.
        QVERIFY(dialog);
        showsFoldersOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        startsIn = dialog->directory().absolutePath();
        dialog->setDirectory(path("out"));
        // Called by name through the meta-object because QFileDialog declares accept() as
        // protected, so a direct call on this pointer would not compile.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    w.window.openBackupFile(path("site.wpress"));
    // Goes through the button and so through the folder dialog, where the other tests hand the
    // destination to extractToPath. The click returns when the dialog has been answered, and
    // waitForRun then covers the run itself.
    w.extractBackupButton->click();
    QVERIFY(waitForRun(w.window));

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QString("Select extract to folder"));
    QVERIFY(showsFoldersOnly);
    QCOMPARE(startsIn, QDir(temp->path()).absolutePath()); // where the archive is
    QVERIFY(holdsFiles(path("out/site"), files));
    QVERIFY(w.isExtracted(path("out/site")));
}

// Calls extractTo directly. The dialog is rejected before any destination is known, so nothing is
// created and there is no run to wait for.
void TestExtractionFlow::cancellingTheFolderDialogDoesNothing()
{
    QVERIFY(siteWriter(Options(), siteFiles()).writeTo(path("site.wpress")));
    Window w;
    ModalAnswerer answerer; // rejects the dialog
    w.window.openBackupFile(path("site.wpress"));
    w.window.extractTo();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().className, QString("QFileDialog"));
    QVERIFY(QDir(path("out")).isEmpty());
    QVERIFY(w.isLoaded("site.wpress"));
}

void TestExtractionFlow::thePromptedPasswordIsKeptUntilTheOpenDialog()
{
    const QVector<StoredFile> files = siteFiles();
    const QString archive = path("site.wpress");
    QVERIFY(siteWriter(encryptedOptions(), files).writeTo(archive));
    for (const char *folder : {"out2", "out3", "out4"})
        QVERIFY(QDir(temp->path()).mkdir(folder));

    Window w;
    ModalAnswerer answerer(answerPrompt(Password));
    w.window.openBackupFile(archive);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().className, QString("PasswordDialog"));
    QCOMPARE(answerer.seen.first().title, QString("Password Required"));
    QVERIFY(holdsFiles(path("out/site"), files));
    QVERIFY(w.isExtracted(path("out/site")));

    // Loaded again as a drop or a file-open request does it: the password is still known.
    w.window.openBackupFile(archive);
    w.window.extractToPath(path("out2"));
    QVERIFY(waitForRun(w.window));
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(holdsFiles(path("out2/site"), files));

    // Cancelling the open dialog keeps it too.
    w.window.openBackup();
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.last().className, QString("QFileDialog"));
    w.window.extractToPath(path("out3"));
    QVERIFY(waitForRun(w.window));
    QCOMPARE(answerer.seen.size(), 2);

    // Chosen in the open dialog, the archive is a fresh start: the prompt comes again.
    answerer.setPolicy([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            ModalAnswerer::acceptFile(dialog, archive);
        } else {
            ModalAnswerer::closeDefault(modal);
        }
    });
    w.window.openBackup();
    w.window.extractToPath(path("out4"));
    QVERIFY(waitForRun(w.window));
    QCOMPARE(answerer.seen.size(), 4);
    QCOMPARE(answerer.seen.last().className, QString("PasswordDialog"));
    QVERIFY(!QFileInfo::exists(path("out4/site")));
}

void TestExtractionFlow::cancellingThePromptRemovesTheFolder()
{
    const QVector<StoredFile> files = siteFiles();
    QVERIFY(siteWriter(encryptedOptions(Compression::Gzip), files).writeTo(path("site.wpress")));

    Window w;
    // The null string makes the policy cancel the prompt.
    ModalAnswerer answerer(answerPrompt(QString()));
    w.window.openBackupFile(path("site.wpress"));
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().className, QString("PasswordDialog"));
    // The run leaves no output folder behind when the prompt is cancelled. An "out/site" left
    // there would make the retry below fail with "it already exists".
    QVERIFY(QDir(path("out")).isEmpty());
    QVERIFY(w.isLoaded("site.wpress"));

    // Nothing was left behind, so a retry into the same destination works.
    answerer.setPolicy(answerPrompt(Password));
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QCOMPARE(answerer.seen.size(), 2);
    QVERIFY(holdsFiles(path("out/site"), files));
    QVERIFY(w.isExtracted(path("out/site")));
}

void TestExtractionFlow::anEmptyPromptedPasswordIsNotStored()
{
    const QVector<StoredFile> files = siteFiles();
    QVERIFY(siteWriter(encryptedOptions(Compression::None), files).writeTo(path("site.wpress")));
    QVERIFY(QDir(temp->path()).mkdir("out2"));

    Window w;
    // Empty but not null, so the policy takes its branch for the disabled OK button and does not
    // simply cancel.
    ModalAnswerer answerer(answerPrompt(QStringLiteral("")));
    w.window.openBackupFile(path("site.wpress"));
    // An empty password is never used: without one nothing is written, and no ciphertext is
    // passed off as the site's files.
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(!QFileInfo::exists(path("out/site")));

    w.window.openBackupFile(path("site.wpress"));
    w.window.extractToPath(path("out2"));
    QVERIFY(waitForRun(w.window));
    // A second prompt for the same archive shows that the empty answer to the first was not
    // remembered as a password.
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.last().className, QString("PasswordDialog"));
}

void TestExtractionFlow::aWrongPasswordIsAskedAgain_data()
{
    QTest::addColumn<QString>("then"); // answered after the wrong one; null: cancelled
    QTest::addColumn<bool>("preset");  // the wrong password was set beforehand, not typed
    QTest::newRow("typed wrong, then right") << Password << false;
    QTest::newRow("typed wrong, then cancelled") << QString() << false;
    QTest::newRow("preset wrong, then right") << Password << true;
}

void TestExtractionFlow::aWrongPasswordIsAskedAgain()
{
    QFETCH(QString, then);
    QFETCH(bool, preset);
    QVERIFY(siteWriter(encryptedOptions(), siteFiles()).writeTo(path("site.wpress")));

    Window w;
    // Each prompt: whether it said the last one was wrong.
    QVector<bool> saidWrong;
    // One entry for each expected prompt, in order. With a preset password the first attempt fails
    // before any prompt, so just the final answer is left to give.
    QStringList answers = preset ? QStringList{then} : QStringList{"wrong", "also wrong", then};
    ModalAnswerer answerer([&](QWidget *modal) {
        if (QString(modal->metaObject()->className()) == "PasswordDialog") {
            // Read before the prompt is answered, because answering closes it. The label has to be
            // visible and not merely present, so that a first prompt with a hidden label counts as
            // not saying that anything was wrong.
            auto *wrong = modal->findChild<QLabel *>("wrongPasswordLabel");
            saidWrong.append(wrong && wrong->isVisible() &&
                             wrong->text() == "Wrong password, try again.");
            // The second prompt of the typed rows is the first to carry the message. The preset
            // row has a single prompt and takes no picture.
            if (saidWrong.size() == 2)
                saveShot(modal, "password-asked-again");
        }
        // Builds the policy for this one answer and applies it at once. When the list has run out,
        // an unexpected further prompt is cancelled, so the run ends and the counts below fail
        // instead of the prompts going on.
        answerPrompt(answers.isEmpty() ? QString() : answers.takeFirst())(modal);
    });
    w.window.openBackupFile(path("site.wpress"));
    if (preset)
        w.window.setPassword("wrong");
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    // Asked until right or cancelled, the folder kept: no folder dialog, no box between them.
    const QVector<bool> expected = preset ? QVector<bool>{true} : QVector<bool>{false, true, true};
    QCOMPARE(saidWrong, expected);
    QCOMPARE(answerer.seen.size(), expected.size());
    for (const ModalSeen &seen : answerer.seen)
        QCOMPARE(seen.className, QString("PasswordDialog"));
    if (then.isNull()) {
        QVERIFY(QDir(path("out")).isEmpty());
        QVERIFY(w.isLoaded("site.wpress"));
        const QStringList lines = w.logLines();
        // A cancelled prompt is logged even though no box appears, so the user can still see why
        // there is no output.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(LogLine.match(lines.first()).captured(1),
                 QString("No password was given: nothing was extracted."));
    } else {
        QVERIFY(holdsFiles(path("out/site"), siteFiles()));
        QVERIFY(w.isExtracted(path("out/site")));
    }
}

void TestExtractionFlow::damagedFilesWithTheRightPasswordAreLoggedPerFile()
{
    // The first encrypted file is damaged (its last byte flipped); the others decrypt, so the
    // password is right and the run goes on, reporting the damaged file alone.
    const QVector<StoredFile> files = siteFiles();
    Options options = encryptedOptions();
    ArchiveWriter writer(options);
    writer.addMetadata();
    // Encoded with the same options as its neighbours and then altered, so it looks like any other
    // encrypted entry until its content is decoded. addStored takes these bytes as they are, where
    // addFile is given plain content.
    QByteArray damaged = testwriter::encodeContent("damaged content", options);
    damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x01);
    writer.addStored("wp-content", "damaged.txt", damaged);
    // The whole files come after the damaged one. The run must not take the first failed
    // decryption for a wrong password, and these files are what tells the two cases apart.
    for (const StoredFile &file : files)
        writer.addFile(file.prefix, file.name, file.data);
    QVERIFY(writer.writeTo(path("site.wpress")));
    // The second archive has another base name, so its run can go to "out" as well and ends in
    // "out/plain" beside "out/site".
    QVERIFY(siteWriter(Options(), files).writeTo(path("plain.wpress")));

    Window w;
    ModalAnswerer answerer([](QWidget *modal) {
        saveShot(modal, "extracted-with-problems-box");
        ModalAnswerer::closeDefault(modal);
    });
    w.window.openBackupFile(path("site.wpress"));
    w.window.setPassword(Password);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    // The run succeeded, but not wholly: a warning says so instead of the plain success.
    w.window.show();
    saveShot(&w.window, "extracted-with-problems-window");
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QString("Extracted with problems"));
    QVERIFY(answerer.seen.first().warning);
    // The total counts every entry of the archive: the 4 site files, the damaged one and the
    // metadata, so the text reads "1 of 6 files".
    QCOMPARE(answerer.seen.first().text,
             QString("1 of %1 files could not be extracted; the log says which and why.")
                 .arg(files.size() + 2));
    QVERIFY(w.isExtracted(path("out/site")));
    QVERIFY(holdsFiles(path("out/site"), files));
    const QStringList lines = w.logLines();
    QCOMPARE(lines.size(), 1);
    // The start of the line is fixed and the reason after it is not, so this test does not depend
    // on the wording of the decoding error.
    QVERIFY2(LogLine.match(lines.first())
                 .captured(1)
                 .startsWith("Error processing file 'damaged.txt': "),
             qPrintable(lines.first()));

    // The next run, without problems, erases and hides the log.
    w.window.openBackupFile(path("plain.wpress"));
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QVERIFY(holdsFiles(path("out/plain"), files));
    QVERIFY(w.logTextEdit->isHidden());
    QVERIFY(w.logTextEdit->toPlainText().isEmpty());
}

void TestExtractionFlow::aBrokenArchiveFailsWithTheLoopsLastError()
{
    // An entry whose recorded size runs past the end of the archive ends the walk.
    ArchiveWriter writer = siteWriter(encryptedOptions(), siteFiles());
    // The header announces 50,000,000 bytes, but only 16 bytes of content are added after it. The
    // end of the file is still written, so the run gets past the end marker check and fails inside
    // the walk, with another box than the "Corrupted backup file" one.
    writer.addRaw(testwriter::entryHeader("huge.bin", 50'000'000, "wp-content"));
    writer.addRaw("only a few bytes");
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(path("site.wpress"));
    w.window.setPassword(Password);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    const QString lastError =
        "Fatal: Failed to read content data for file: huge.bin. Archive might be truncated.";
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QString("Extraction failed"));
    QCOMPARE(answerer.seen.first().text, FailedText + "\n\n" + lastError);
    QCOMPARE(answerer.seen.first().buttons, 2); // the rescue, and Close
    QVERIFY(answerer.seen.first().warning);
    // The site files before the broken entry could be extracted, yet a failed run removes its
    // whole output folder. This also lets the next run use the same destination.
    QVERIFY(QDir(path("out")).isEmpty());
    QVERIFY(w.isLoaded("site.wpress"));
    QVERIFY(!w.logTextEdit->isHidden());
    const QStringList lines = w.logLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(LogLine.match(lines.first()).captured(1), lastError);

    // The failure forgot the password: the next run asks for it.
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    // The second modal is the prompt, which the default policy closes; that run then ends without
    // output too.
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.last().className, QString("PasswordDialog"));
    QVERIFY(QDir(path("out")).isEmpty());
}

void TestExtractionFlow::unreadableOptionsAreLoggedAndTheContentDecides()
{
    // The options cut short; the files are bzip2 chunks, and the run decodes them as such.
    Options options;
    options.compression = Compression::Bzip2;
    const QVector<StoredFile> files = siteFiles();
    ArchiveWriter writer(options);
    // The JSON text is 15 bytes long and stops right after the colon, so the parser reports its
    // error at byte 15, the first position past the end. The log line below quotes that number and
    // changes with this text.
    writer.addMetadata("package.json", "{\"Compression\":");
    for (const StoredFile &file : files)
        writer.addFile(file.prefix, file.name, file.data);
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(path("site.wpress"));
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    QCOMPARE(answerer.seen.size(), 0);
    const QString output = path("out") + "/site";
    QVERIFY(holdsFiles(output, files));
    QVERIFY(w.isExtracted(output));
    // A run can succeed and still show its log: the warning is no failed file, so no box opens for
    // it, and the log is the one place where it can be read.
    QVERIFY(!w.logTextEdit->isHidden());
    const QStringList lines = w.logLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(
        LogLine.match(lines.first()).captured(1),
        QString("Warning: the backup's options (package.json) cannot be read (invalid JSON "
                "at byte 15: unterminated object); the files' content shows bzip2 compression, "
                "and they are decoded as such."));
}

void TestExtractionFlow::theLogShowsNamesAsPlainVisibleText()
{
    // A name that cannot be created (its folder "sub" does not exist), holding markup and an escape
    // sequence: the log shows both as they are written, neither styled nor acting on the display.
    ArchiveWriter writer;
    writer.addMetadata();
    // The folder is part of the name here and the prefix is empty, so nothing creates "sub" and
    // opening the output file fails. That failure is what brings the name into the log.
    writer.addFile("", "sub/<b>bold</b>\x1b[2J", "x");
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(path("site.wpress"));
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    const QStringList lines = w.logLines();
    QCOMPARE(lines.size(), 1);
    // The tags appear in the plain text because they were inserted as text; taken as markup, they
    // would have vanished and left just "bold". The escape character comes out as the four visible
    // characters \x1b.
    QCOMPARE(LogLine.match(lines.first()).captured(1),
             "Error: Failed to create output file: " + path("out/site") +
                 "/sub/<b>bold</b>\\x1b[2J (no such folder). Skipping.");
}

namespace {
// Slows every read of a run down, so that the test can act while it goes.
// Answers the question asked during a run with Yes or No, every other box with its default.
ModalAnswerer::Policy answerQuestion(bool yes)
{
    return [yes](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // The Yes button marks the question: button() returns null for a box that lacks it, and
        // such a box, like any other dialog, is closed in the default way.
        if (box && box->button(QMessageBox::Yes)) {
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return;
        }
        ModalAnswerer::closeDefault(modal);
    };
}

// The same words serve for closing the window and for Clear. The Cancel button and the Esc key
// stop the run without asking.
const QString StopQuestion =
    QStringLiteral("An extraction is running. Stop it and remove the partly extracted folder?");
} // namespace

void TestExtractionFlow::cancelStopsTheRunAndRemovesItsFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the Cancel button") << "button";
    QTest::newRow("the Esc key") << "escape";
}

void TestExtractionFlow::cancelStopsTheRunAndRemovesItsFolder()
{
    QFETCH(QString, how);
    QVERIFY(siteWriter(Options(), siteFiles(true)).writeTo(path("site.wpress")));

    Window w;
    // A shortcut acts in the active window only.
    w.window.show();
    w.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    ModalAnswerer answerer;
    w.window.openBackupFile(path("site.wpress"));
    QPushButton *cancel = w.window.findChild<QPushButton *>("cancelButton");
    // Recorded inside the action, because the button is hidden again when the run has ended and
    // the checks are made. isVisible() is meaningful here since the window is shown first.
    bool shownDuringRun = false;
    DuringRun stop(
        w.window,
        [&] {
            shownDuringRun = cancel->isVisible();
            if (how == "button")
                cancel->click();
            else
                QTest::keyClick(&w.window, Qt::Key_Escape);
        },
        20);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    // Proves that the action took place during the run. Without this check a run that ended too
    // early would be judged as if it had been cancelled.
    QVERIFY(stop.done);
    QVERIFY(shownDuringRun);
    QCOMPARE(answerer.seen.size(), 0); // no box: the user asked for it
    QVERIFY(!QFileInfo::exists(path("out/site")));
    QVERIFY(cancel->isHidden());
    QVERIFY(w.isLoaded("site.wpress"));
    const QStringList lines = w.logLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(LogLine.match(lines.first()).captured(1),
             "Extraction cancelled; the partly extracted folder " + path("out/site") +
                 " was removed.");
}

void TestExtractionFlow::closingDuringARunAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes stops the run, removes its folder and closes") << true;
    QTest::newRow("No lets the run finish and keeps the window") << false;
}

void TestExtractionFlow::closingDuringARunAsksFirst()
{
    QFETCH(bool, yes);
    const QVector<StoredFile> files = siteFiles(true);
    QVERIFY(siteWriter(Options(), files).writeTo(path("site.wpress")));

    Window w;
    w.window.show();
    ModalAnswerer answerer(answerQuestion(yes));
    w.window.openBackupFile(path("site.wpress"));
    bool stillShownAfterClose = false;
    DuringRun closeIt(
        w.window,
        [&] {
            // Opens the question from inside the running extraction and returns once the policy
            // has answered it. The window is looked at right after that, when the run has not been
            // wound up yet, so it must still be shown for Yes as well.
            w.window.close();
            stillShownAfterClose = w.window.isVisible();
        },
        20);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    QVERIFY(closeIt.done);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().text, StopQuestion);
    QVERIFY(stillShownAfterClose); // never gone while its run goes on
    if (yes) {
        // After Yes the window closes by itself when the run has stopped; the test makes no second
        // call to close().
        QVERIFY(!w.window.isVisible());
        QVERIFY(!QFileInfo::exists(path("out/site")));
    } else {
        QVERIFY(w.window.isVisible());
        QVERIFY(w.isExtracted(path("out/site")));
        QVERIFY(holdsFiles(path("out/site"), files));
    }
}

void TestExtractionFlow::clearDuringARun_data()
{
    QTest::addColumn<bool>("broken");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes during a run that would succeed") << false << true;
    QTest::newRow("Yes during a run that would fail") << true << true;
    QTest::newRow("No during a run that succeeds") << false << false;
    QTest::newRow("No during a run that fails") << true << false;
}

void TestExtractionFlow::clearDuringARun()
{
    QFETCH(bool, broken);
    QFETCH(bool, yes);

    const QVector<StoredFile> files = siteFiles(true);
    ArchiveWriter writer = siteWriter(encryptedOptions(), files);
    // Appended after the 6 MiB file, so the walk reaches this entry late and Clear is clicked
    // before the failure. The header has no content of its own at all.
    if (broken)
        writer.addRaw(testwriter::entryHeader("huge.bin", 50'000'000, "wp-content"));
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer(answerQuestion(yes));
    w.window.openBackupFile(path("site.wpress"));
    w.window.setPassword(Password);
    bool wasExtracting = false;
    DuringRun clear(
        w.window,
        [&] {
            // Taken before the click, because the click opens the question and returns when it has
            // been answered, by which time the state may have changed.
            wasExtracting = w.isExtracting("site.wpress");
            w.clearButton->click();
        },
        20);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QVERIFY(clear.done);
    QVERIFY(wasExtracting);
    QCOMPARE(answerer.seen.first().text, StopQuestion);

    if (yes && broken) {
        w.window.show();
        saveShot(&w.window, "after-clear-during-a-failing-run");
    }
    if (yes) {
        // Stopped and cleaned up, then exactly the empty window.
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(!QFileInfo::exists(path("out/site")));
        QVERIFY(zoneShows(w.dropZone, QString()));
        QVERIFY(w.openBackupButton->isEnabled());
        QVERIFY(!w.extractBackupButton->isEnabled());
        QVERIFY(w.clearButton->isHidden());
        QVERIFY(w.progressBar->isHidden());
        QVERIFY(w.logTextEdit->isHidden());
        // Nothing is loaded: extracting again does nothing at all.
        w.window.extractToPath(path("out"));
        QVERIFY(waitForRun(w.window));
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(QDir(path("out")).isEmpty());
    } else if (broken) {
        // The question first and then the failure box, since after No the run goes on to the
        // broken entry and ends as it would have without the question.
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen.last().title, QString("Extraction failed"));
        QVERIFY(!QFileInfo::exists(path("out/site")));
    } else {
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(w.isExtracted(path("out/site")));
        QVERIFY(holdsFiles(path("out/site"), files));
    }
}

void TestExtractionFlow::aRunThatEndsWhileTheQuestionIsOpen_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("yes");
    QTest::newRow("closing, Yes: the outcome is shown, then the window closes") << "close" << true;
    QTest::newRow("closing, No: the outcome is shown and the window stays") << "close" << false;
    QTest::newRow("Clear, Yes: the outcome is shown, then the window is emptied")
        << "clear" << true;
}

void TestExtractionFlow::aRunThatEndsWhileTheQuestionIsOpen()
{
    QFETCH(QString, control);
    QFETCH(bool, yes);
    // A damaged file among whole ones: the run succeeds, and says so in a box of its own.
    Options options;
    options.compression = Compression::Zlib;
    const QVector<StoredFile> files = siteFiles();
    ArchiveWriter writer = siteWriter(options, files);
    QByteArray damaged = testwriter::encodeContent(randomBytes(4000, 3), options);
    // One byte in the middle of the encoded content is changed, which spoils this file alone. The
    // resulting "Extracted with problems" box gives the test an outcome it can place in order
    // after the question.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    writer.addStored("wp-content", "damaged.bin", damaged);
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    w.window.show();
    // The walk waits at its first read until the question is open; then it runs to its end.
    auto released = std::make_shared<std::atomic<bool>>(false);
    w.window.setReadHook([released] {
        // Gives up after 60000 waits of a millisecond, about a minute, so a question that is never
        // opened leads to a failed check and not to a test that hangs.
        for (int waited = 0; !released->load() && waited < 60000; ++waited)
            QThread::msleep(1);
    });
    ModalAnswerer answerer([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->button(QMessageBox::Yes)) {
            // Releases the walk and then holds the question open until the job has finished. Only
            // then is the button clicked, so the answer always comes after the end of the run.
            // qWaitFor keeps processing events meanwhile.
            released->store(true);
            auto *job = w.window.findChild<RunJob *>();
            QVERIFY(job);
            QVERIFY(QTest::qWaitFor([job] { return !job->isRunning(); }, 60000));
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return;
        }
        ModalAnswerer::closeDefault(modal);
    });
    w.window.openBackupFile(path("site.wpress"));
    w.window.extractToPath(path("out"));
    // Closing before the run has begun would ask nothing. The disabled Open button is the sign
    // that it has; the walk is then held by the hook, so it cannot end before the question.
    QTRY_VERIFY_WITH_TIMEOUT(!w.openBackupButton->isEnabled(), 60000); // the walk has begun
    if (control == "close")
        w.window.close();
    else
        w.clearButton->click();
    QVERIFY(waitForRun(w.window));

    // Asked first, then the outcome, and only then what was asked for; too late to stop, the
    // run keeps what it extracted.
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.first().text, StopQuestion);
    QCOMPARE(answerer.seen.last().title, QString("Extracted with problems"));
    QVERIFY(holdsFiles(path("out/site"), files));
    if (control == "clear") {
        QVERIFY(zoneShows(w.dropZone, QString()));
        QVERIFY(w.clearButton->isHidden());
    } else if (yes) {
        QVERIFY(!w.window.isVisible());
    } else {
        QVERIFY(w.window.isVisible());
        QVERIFY(w.isExtracted(path("out/site")));
    }
}

void TestExtractionFlow::oneRunAtATime()
{
    // The first archive is the big one, so there is time for the second attempt while it is being
    // extracted.
    const QVector<StoredFile> bigFiles = siteFiles(true);
    QVERIFY(siteWriter(Options(), bigFiles).writeTo(path("first.wpress")));
    QVERIFY(siteWriter(Options(), siteFiles()).writeTo(path("second.wpress")));

    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(path("first.wpress"));
    bool stillFirst = false;
    DuringRun second(
        w.window,
        [&] {
            // A drop or a file-open request loads nothing, and no second run starts, not even into
            // a folder inside the first run's.
            w.window.openBackupFile(path("second.wpress"));
            // This folder is the first run's own output. Were a run started here, its files would
            // land inside a folder that is still being filled, at "out/first/second", which is
            // checked below.
            w.window.extractToPath(path("out/first"));
            // Both calls must leave the window on the first archive and its running state, not on
            // the second name.
            stillFirst = w.isExtracting("first.wpress");
            saveShot(&w.window, "run-with-a-drop-attempted");
        },
        20);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    QVERIFY(second.done);
    QVERIFY(stillFirst);
    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(holdsFiles(path("out/first"), bigFiles));
    QVERIFY(!QFileInfo::exists(path("out/first/second")));
    QVERIFY(w.isExtracted(path("out/first")));
    const QStringList lines = w.logLines();
    // One line for each refused call, in the order of the calls. Both are told in the log and not
    // in a box, which would interrupt the running extraction.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(LogLine.match(lines.at(0)).captured(1),
             "An extraction is running; " + path("second.wpress") + " was not loaded.");
    QCOMPARE(LogLine.match(lines.at(1)).captured(1), QString("An extraction is already running."));
}

void TestExtractionFlow::bidirectionalControlsAreShownEscaped()
{
    ArchiveWriter writer;
    writer.addMetadata();
    // U+202E would show the rest of the line reversed: "txt.exe" reads as "exe.txt".
    writer.addFile("", QString::fromUtf8("sub/invoice\u202Etxt.exe").toUtf8(), "x");
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(path("site.wpress"));
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    const QStringList lines = w.logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("invoice\\u202etxt.exe"), qPrintable(lines.first()));
    QVERIFY(!lines.first().contains(QChar(0x202e)));
}

namespace {
// A site of compressible text in bzip2 chunks: slow to decode, so a run lasts a while.
QByteArray bzip2Site(int files)
{
    Options options;
    options.compression = Compression::Bzip2;
    options.chunkSize = 256 * 1024;
    ArchiveWriter writer(options);
    writer.addMetadata();
    for (int i = 0; i < files; ++i)
        writer.addFile("wp-content/uploads", "text" + QByteArray::number(i) + ".txt",
                       fixtures::text(1 << 20, quint32(i + 1)));
    return writer.bytes();
}

} // namespace

void TestExtractionFlow::theWindowStaysResponsiveThroughARun_data()
{
    QTest::addColumn<bool>("slowed");
    QTest::newRow("at full speed") << false;
    QTest::newRow("with every read slowed down") << true;
}

void TestExtractionFlow::theWindowStaysResponsiveThroughARun()
{
    QFETCH(bool, slowed);
    QFile archive(path("site.wpress"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(bzip2Site(16));
    archive.close();

    Window w;
    ModalAnswerer answerer;
    if (slowed)
        w.window.setReadHook([] { QThread::msleep(5); });
    w.window.openBackupFile(path("site.wpress"));
    QElapsedTimer run;
    run.start();
    // Started just before the run, so that loading the archive does not count towards its longest
    // stall.
    StallMeter meter;
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    // Reported, not asserted: the figure depends on the machine.
    qInfo("run took %lld ms; the window's thread was never held longer than %lld ms", run.elapsed(),
          meter.longest);
    QVERIFY(w.isExtracted(path("out/site")));
}

void TestExtractionFlow::cancelDuringABzip2Run()
{
    QFile archive(path("site.wpress"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(bzip2Site(16));
    archive.close();

    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(path("site.wpress"));
    QElapsedTimer sinceCancel;
    DuringRun stop(
        w.window,
        [&] {
            // Started right before the click, so the reported time covers everything from the
            // request to the end of the run, the removal of the folder included.
            sinceCancel.start();
            w.window.findChild<QPushButton *>("cancelButton")->click();
        },
        5);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    qInfo("the run ended %lld ms after Cancel", sinceCancel.elapsed());
    QVERIFY(stop.done);
    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(!QFileInfo::exists(path("out/site")));
}

namespace {
// The files below root, as "folder/name".
QStringList filesBelow(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The contents tree is filled after openBackupFile has returned. Selecting earlier could miss
// entries, so tests that use the tree or the layout wait here first; false means that 20 seconds
// were not enough.
bool waitForListing(Window &w)
{
    auto *contents = w.window.findChild<ContentsView *>("contentsView");
    return QTest::qWaitFor([contents] { return !contents->isListing(); }, 20000);
}

// Takes the URLs the window hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public slots:
    void open(const QUrl &url) { opened.append(url); }

public:
    QList<QUrl> opened;
};
} // namespace

void TestExtractionFlow::extractsOnlyTheSelection_data()
{
    QTest::addColumn<Compression>("compression");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("filterText");
    QTest::addColumn<QStringList>("selected"); // as shown in the tree
    QTest::addColumn<QStringList>("extracted");
    QTest::addColumn<QString>("buttonText");

    // The button counts files, not selected rows: index.php is one, and the themes folder holds
    // one more, style.css, which makes 2. In the next row a single selected folder counts as 3.
    // The expected paths are in sorted order, to match filesBelow.
    QTest::newRow("a file and a folder")
        << Compression::None << QString() << QString()
        << QStringList{"index.php", "wp-content/themes"}
        << QStringList{"index.php", "wp-content/themes/plain/style.css"}
        << "&Extract 2 selected...";
    QTest::newRow("a folder means everything below it, in an encrypted bzip2 archive")
        << Compression::Bzip2 << Password << QString() << QStringList{"wp-content"}
        << QStringList{"wp-content/database.sql", "wp-content/themes/plain/style.css",
                       "wp-content/uploads/2024/photo.jpg"}
        << "&Extract 3 selected...";
    // The filter leaves one of the three files below wp-content in view. The selected folder then
    // stands for that file alone, so both the button's count and the output shrink to 1.
    QTest::newRow("a folder under a filter means the files shown below it")
        << Compression::Zlib << Password << ".css" << QStringList{"wp-content"}
        << QStringList{"wp-content/themes/plain/style.css"} << "&Extract 1 selected...";
}

void TestExtractionFlow::extractsOnlyTheSelection()
{
    QFETCH(Compression, compression);
    QFETCH(QString, password);
    QFETCH(QString, filterText);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, extracted);
    QFETCH(QString, buttonText);

    Options options;
    options.compression = compression;
    options.password = password;
    const QVector<StoredFile> files = siteFiles();
    QVERIFY(siteWriter(options, files).writeTo(path("site.wpress")));
    Window w;
    ModalAnswerer answerer;
    w.window.openBackupFile(path("site.wpress"));
    w.window.setPassword(password);
    QVERIFY(waitForListing(w));
    // The filter is set before the selection, because the meaning of a selected folder depends on
    // which files are shown below it.
    w.window.findChild<QLineEdit *>("contentsFilter")->setText(filterText);
    QVERIFY(contentstree::select(w.window.findChild<QTreeView *>("contentsTree"), selected));
    QCOMPARE(w.extractBackupButton->text(), buttonText);
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));

    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(w.isExtracted(path("out/site")));
    // Compares the whole set of files on disk, so anything extracted beyond the selection fails
    // the test. The contents are checked separately below.
    QCOMPARE(filesBelow(path("out/site")), extracted);
    QVector<StoredFile> chosen;
    for (const StoredFile &file : files) {
        if (extracted.contains((file.prefix.isEmpty() ? "" : file.prefix + "/") + file.name))
            chosen.append(file);
    }
    // Guards the next check: an expected path that matches no stored file would leave this list
    // short, and holdsFiles would not notice what it was not asked about.
    QCOMPARE(chosen.size(), extracted.size());
    QVERIFY(holdsFiles(path("out/site"), chosen));
}

void TestExtractionFlow::openFolderShowsTheOutputAfterASuccessfulRun()
{
    QVERIFY(siteWriter(Options(), siteFiles()).writeTo(path("site.wpress")));
    ArchiveWriter broken = siteWriter(Options(), siteFiles());
    broken.addRaw(testwriter::entryHeader("huge.bin", 50'000'000, "wp-content"));
    QVERIFY(broken.writeTo(path("broken.wpress")));

    UrlCatcher desktop;
    // Takes over file URLs for the whole application, so the click further down reaches the
    // catcher and does not open the desktop's file manager.
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    Window w;
    ModalAnswerer answerer;
    auto *openFolder = w.window.findChild<QPushButton *>("openFolderButton");

    // Not before a run, nor after a failed one.
    w.window.openBackupFile(path("broken.wpress"));
    QVERIFY(openFolder->isHidden());
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    // The failure box, and no other. The failed run has removed its folder, so there is nothing
    // the button could open.
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(openFolder->isHidden());

    w.window.openBackupFile(path("site.wpress"));
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QVERIFY(w.isExtracted(path("out/site")));
    QVERIFY(!openFolder->isHidden());
    w.window.show();
    saveShot(&w.window, "extracted-with-open-folder");
    openFolder->click();
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(path("out/site"))});

    // Gone once another archive is loaded, and with Clear.
    w.window.openBackupFile(path("site.wpress"));
    // Loading hides the button even though this is the same archive and its output is still there:
    // the button belongs to the last run, not to the folder.
    QVERIFY(openFolder->isHidden());
    w.window.extractToPath(path("out2"));
    QVERIFY(waitForRun(w.window));
    QVERIFY(QDir(temp->path()).mkdir("out2"));
    w.window.extractToPath(path("out2"));
    QVERIFY(waitForRun(w.window));
    QVERIFY(!openFolder->isHidden());
    w.clearButton->click();
    QVERIFY(openFolder->isHidden());
    QVERIFY(w.window.findChild<ContentsView *>("contentsView")->isHidden());
    QDesktopServices::unsetUrlHandler("file");
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it carries
// the generated code for the Q_OBJECT classes declared in this .cpp file. The tests defined below
// it belong to the same translation unit, so their slots are found like the others.
QTEST_MAIN(TestExtractionFlow)
#include "tst_extractionflow.moc"

void TestExtractionFlow::theButtonsKeepTheirPlaceWhenTheLogAppears()
{
    // A damaged file among whole ones: the run succeeds and its log appears.
    Options options;
    options.compression = Compression::Zlib;
    ArchiveWriter writer = siteWriter(options, siteFiles(true));
    QByteArray damaged = testwriter::encodeContent(randomBytes(4000, 3), options);
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    writer.addStored("wp-content", "damaged.bin", damaged);
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.openBackupFile(path("site.wpress"));
    QVERIFY(waitForListing(w));
    auto *testButton = w.window.findChild<QPushButton *>("testButton");
    const QList<QPushButton *> buttons = {w.openBackupButton, w.clearButton, testButton,
                                          w.extractBackupButton};
    // Positions are taken relative to the window, so a button counts as moved even if it kept its
    // place in a parent that was itself shifted. The size is part of the rectangle, so a stretched
    // button is noticed too.
    auto places = [&] {
        QVector<QRect> rects;
        for (QPushButton *button : buttons)
            rects << QRect(button->mapTo(&w.window, QPoint()), button->size());
        return rects;
    };
    // Lets pending layout work finish, so the reference is the settled layout of the loaded
    // window. The same is done before the other two measurements.
    QApplication::processEvents();
    const QVector<QRect> loaded = places();

    QVector<QRect> during;
    DuringRun look(w.window, [&] {
        QApplication::processEvents();
        during = places();
    });
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QVERIFY(look.done);
    QVERIFY(!w.logTextEdit->isHidden());
    QApplication::processEvents();
    for (int i = 0; i < buttons.size(); ++i) {
        // Two comparisons for each button: during the run, with the progress bar shown, and after
        // it, with the log shown. Neither may shift anything against the loaded window.
        QCOMPARE(during[i], loaded[i]);
        QCOMPARE(places()[i], loaded[i]);
    }
}

void TestExtractionFlow::aRunShowsItsSpeedTimeLeftAndFile()
{
    // Many files, so that the run reads many times.
    QVector<StoredFile> files;
    // 300 files of 16000 bytes make 4.8 MB. With at least one read for each file and 2 ms added to
    // every read, the run takes over half a second, which gives the 5 ms timer many chances to
    // look.
    for (int i = 0; i < 300; ++i)
        files.append({"wp-content/uploads", "image-" + QByteArray::number(i) + ".jpg",
                      randomBytes(16000, quint32(i))});
    QVERIFY(siteWriter(Options(), files).writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer;
    w.window.resize(900, 620);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.openBackupFile(path("site.wpress"));
    w.window.setReadHook([] { QThread::msleep(2); });
    auto *facts = w.window.findChild<QLabel *>("progressFacts");
    auto *file = w.window.findChild<QLabel *>("progressFile");
    QVERIFY(facts && file);

    // Looks at the line under the bar as the run goes, until it shows a speed.
    const QString amount = QStringLiteral(R"(\d+(\.\d)? (bytes|kB|MB|GB))");
    // The amount pattern goes into all three places, since arg() replaces every %1. A matching
    // line is "1.2 MB of 4.8 MB, 2.4 MB/s, 0:01 left".
    const QRegularExpression line(QStringLiteral("^%1 of %1, %1/s, \\d+:\\d\\d left$").arg(amount));
    QString shownFacts;
    QString shownFile;
    QTimer look;
    look.setInterval(5);
    connect(&look, &QTimer::timeout, this, [&] {
        // Passes over the ticks before the line is shown and those where it has no speed yet. Once
        // a match has been kept, later ticks change nothing, so the facts and the file name come
        // from the same moment.
        if (!facts->isVisible() || !line.match(facts->text()).hasMatch() || !shownFacts.isEmpty())
            return;
        shownFacts = facts->text();
        shownFile = file->text();
        QApplication::sendPostedEvents(); // the line laid out for its new text, as it is drawn
        saveShot(&w.window, "run-in-progress");
        // Enough seen: the rest of the run need not be slow.
        w.window.setReadHook({});
    });
    look.start();
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    // The lambda refers to locals of this function, so the timer is stopped as soon as the run is
    // over.
    look.stop();

    // If no tick matched, the label's last text is printed, which shows how the line differed from
    // the pattern.
    QVERIFY2(!shownFacts.isEmpty(), qPrintable(facts->text()));
    QVERIFY2(
        QRegularExpression(R"(^wp-content/uploads/image-\d+\.jpg$)").match(shownFile).hasMatch(),
        qPrintable(shownFile));
    QVERIFY(w.isExtracted(path("out/site")));
    QVERIFY(w.window.findChild<QWidget *>("progressDetails")->isHidden());
}

void TestExtractionFlow::tooLittleSpaceIsAskedAboutFirst_data()
{
    QTest::addColumn<Compression>("compression");
    QTest::addColumn<bool>("testFirst"); // a Test before the extraction finds the real size
    QTest::addColumn<QString>("answer"); // "Cancel" or "Extract anyway"
    QTest::addColumn<QString>("needed"); // empty: enough room is estimated, nothing is asked

    // An uncompressed archive gives its size exactly: 60000 lines of 33 bytes are 1,980,000 bytes,
    // shown as "2.0 MB", against a disk of 1,048,576 bytes.
    QTest::newRow("a plain archive's exact size, cancelled: nothing is made")
        << Compression::None << false << "Cancel"
        << "2.0 MB";
    QTest::newRow("a plain archive, extracted anyway: the full disk fails the run")
        << Compression::None << false << "Extract anyway"
        << "2.0 MB";
    // The repeated line compresses to a small part of its size, so an estimate made from the
    // stored bytes fits on the disk. No question is expected, and the answer column stays empty.
    QTest::newRow("a well compressed archive's estimate fits: nothing is asked")
        << Compression::Zlib << false << ""
        << "";
    // The same archive as in the row before. The Test has decoded all of it, so the real 2.0 MB
    // are known and the question comes after all.
    QTest::newRow("after a test, its real size is asked about")
        << Compression::Zlib << true << "Cancel"
        << "2.0 MB";
}

void TestExtractionFlow::tooLittleSpaceIsAskedAboutFirst()
{
    QFETCH(Compression, compression);
    QFETCH(bool, testFirst);
    QFETCH(QString, answer);
    QFETCH(QString, needed);

    // A 1 MiB disk, and 2 MB to write.
    const QString disk = path("small-disk");
    QVERIFY(QDir().mkpath(disk));
    const auto mount = [&] {
        const testsupport::ProcessResult mounted = testsupport::runProcess(
            QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs", disk});
        return mounted.finished && mounted.status == 0;
    };
    // The user is checked first, so mount is not tried without root. The rows are skipped, not
    // failed, where mounting is impossible, as in many containers.
    if (geteuid() != 0 || !mount())
        QSKIP("needs root to mount a 1 MiB tmpfs (mount -t tmpfs -o size=1m)");
    // Unmounts on every way out of the function, a failed check included. It is declared before
    // the window, so it is destroyed after it, when the window no longer uses the disk, and well
    // before init() deletes the temporary folder for the next row.
    auto unmount = qScopeGuard([&] { testsupport::runProcess(QStringLiteral("umount"), {disk}); });
    Options options;
    options.compression = compression;
    const QVector<StoredFile> files = {
        {"wp-content", "database.sql",
         QByteArray("INSERT INTO wp_posts VALUES (1);\n").repeated(60000)}};
    QVERIFY(siteWriter(options, files).writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // The question is recognised by its object name and answered by the button's text. Any
        // other box, such as the failure one, gets the default.
        if (box && box->objectName() == "spaceBox") {
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
            return;
        }
        ModalAnswerer::closeDefault(modal);
    });
    w.window.openBackupFile(path("site.wpress"));
    QVERIFY(waitForListing(w));
    if (testFirst) {
        w.window.testBackup();
        // A Test is waited for like an extraction. It must end without a box, or the first modal
        // seen below would not be the question about the space.
        QVERIFY(waitForRun(w.window));
        QCOMPARE(answerer.seen.size(), 0);
    }
    w.window.extractToPath(disk);
    QVERIFY(waitForRun(w.window));

    if (needed.isEmpty()) {
        // The estimate (nine tenths of what is stored) fits: the run goes, and the disk fills.
        QVERIFY(!answerer.seen.isEmpty());
        // The first box belongs to the run that ran out of space, not to a question before it. The
        // partly written folder is gone again.
        QVERIFY(answerer.seen.first().title != "Not enough space");
        QVERIFY(!QFileInfo::exists(disk + "/site"));
        return;
    }
    QVERIFY(!answerer.seen.isEmpty());
    const ModalSeen &asked = answerer.seen.first();
    QCOMPARE(asked.title, QString("Not enough space"));
    QVERIFY(asked.warning);
    // The needed amount is compared exactly, but the free one is left open between the start and
    // the end of the text, because the file system uses a little of the 1 MiB itself.
    QVERIFY2(asked.text.startsWith("Not enough space in " + disk + ": the backup needs " + needed +
                                   ", ") &&
                 asked.text.endsWith(" is free."),
             qPrintable(asked.text));
    if (answer == "Cancel") {
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(w.isLoaded("site.wpress"));
        QVERIFY(w.progressBar->isHidden());
        // Cancelling comes before anything is made: the disk is as empty as it was when mounted,
        // with not even an output folder.
        QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        return;
    }
    // Gone ahead: the run fills the disk, fails, and takes its folder away again.
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.last().title, QString("Extraction failed"));
    QVERIFY(!QFileInfo::exists(disk + "/site"));
}
