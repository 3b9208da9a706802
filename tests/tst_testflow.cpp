// The window's Test: the whole archive decoded on the run's thread, nothing written; afterwards the
// contents tree shows the real sizes and the status line the verdict.

#include "tests/support/archivewriter.h"
#include "tests/support/contentstree.h"
#include "tests/support/duringrun.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/waitforrun.h"
#include "tests/support/windowprobes.h"
#include "ui/contentsmodel.h"
#include "ui/contentsview.h"
#include "ui/elidinglabel.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTreeView>
#include <QtTest>

using namespace contentstree;
using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;

// Drives a real main window through its Test action on small archives built for each case, and
// checks what the user would see. A Window loads an archive and waits for its listing, a click
// starts the test, and waitForRun returns once the run is over. A ModalAnswerer, created before
// the click, deals with dialogs and records them; a DuringRun acts while the test is still going.
// The expected sizes are computed from the same file data and options the archive was written
// with. The metatype declaration lets Compression be a column of test data.
Q_DECLARE_METATYPE(testwriter::Compression)

namespace {
const QString Password = QStringLiteral("correct horse");

struct StoredFile
{
    QByteArray prefix;
    QByteArray name;
    QByteArray data;
};

// The seed fixes the bytes, so an archive is the same on each run. Random bytes hardly compress,
// which keeps stored and real sizes close for such a file.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, '\0');
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Files that compress well and one that does not, in two folders.
const QVector<StoredFile> &siteFiles()
{
    // The order matters: tests take entries 1, 2 and 3 by index as the files below wp-content.
    // They hold 99000, 70000 and 5700 bytes, 174700 together. A file added here also changes the
    // counts in the expected texts.
    static const QVector<StoredFile> files = {
        {"", "index.php", "<?php\nrequire __DIR__ . '/wp-blog-header.php';\n"},
        {"wp-content", "database.sql",
         QByteArray("INSERT INTO wp_posts VALUES (1);\n").repeated(3000)},
        {"wp-content/uploads/2024", "photo.jpg", randomBytes(70000, 1)},
        {"wp-content/themes/plain", "style.css", QByteArray("body { margin: 0 }\n").repeated(300)},
    };
    return files;
}

// The path as the contents tree knows it: a file at the top has no prefix and must not get a
// leading slash, so "index.php" but "wp-content/database.sql".
QString shownPath(const StoredFile &file)
{
    return file.prefix.isEmpty() ? QString(file.name) : QString(file.prefix + '/' + file.name);
}

// The main window with the child widgets the tests need, looked up by object name. The window is
// declared first because the pointers below are initialised from it; it owns the widgets, so they
// are valid as long as this struct lives.
struct Window
{
    MainWindow window;
    ContentsView *contents = window.findChild<ContentsView *>("contentsView");
    QTreeView *tree = window.findChild<QTreeView *>("contentsTree");
    ElidingLabel *status = window.findChild<ElidingLabel *>("contentsStatus");
    QPushButton *testButton = window.findChild<QPushButton *>("testButton");
    QPushButton *openBackupButton = window.findChild<QPushButton *>("openBackupButton");
    QPushButton *cancelButton = window.findChild<QPushButton *>("cancelButton");
    QProgressBar *progressBar = window.findChild<QProgressBar *>("progressBar");
    QTextEdit *log = window.findChild<QTextEdit *>("logTextEdit");

    // Listing goes on after openBackupFile returns, so this runs the event loop until it ends, for
    // three minutes at most. False means it was still listing by then; the tests check this before
    // they click anything.
    bool load(const QString &archive)
    {
        window.openBackupFile(archive);
        return QTest::qWaitFor([this] { return !contents->isListing(); }, 180000);
    }
    const QAbstractItemModel *model() const { return tree->model(); }
    // The header of the size column tells which sizes are shown: "Stored" before a test of a
    // compressed or encrypted archive, "Size" once the real ones are known.
    QString sizeColumn() const
    {
        return model()->headerData(ContentsModel::SizeColumn, Qt::Horizontal).toString();
    }
    // The exact bytes the row shows in a column, from its tooltip.
    QString exact(const QString &path, int column = ContentsModel::SizeColumn) const
    {
        return rowAt(model(), path, column).data(Qt::ToolTipRole).toString();
    }
};

// Formats with the default locale, which initTestCase sets to US English: 70000 becomes "70,000
// bytes".
QString bytes(qint64 count)
{
    return QLocale().toString(count) + " bytes";
}

// Takes in files and folders, hidden ones too, at any depth. The sort is needed because a
// directory iterator promises no order, and two lists are compared as they stand.
QStringList entriesBelow(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

} // namespace

class TestTestFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void aTestShowsTheRealSizes_data();
    void aTestShowsTheRealSizes();
    void aTestThatFindsDamageSaysWhat_data();
    void aTestThatFindsDamageSaysWhat();
    void unreadableOptionsAreNoPass();
    void cancelStopsTheTest();
    void clearDuringATestAsksFirst();
    void aTestAfterAnExtractionLeavesExtractAsItWas();
    void aWrongPasswordIsAskedAgain_data();
    void aWrongPasswordIsAskedAgain();

private:
    QString path(const QString &name) const { return temp->path() + '/' + name; }
    // Replaced before each test and each data row, which deletes the previous folder with all that
    // was in it.
    QScopedPointer<QTemporaryDir> temp;
};

void TestTestFlow::initTestCase()
{
    // The expected texts contain grouped digits, so without a fixed locale they would depend on
    // the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestTestFlow::init()
{
    temp.reset(new QTemporaryDir);
    QVERIFY(temp->isValid());
}

void TestTestFlow::aTestShowsTheRealSizes_data()
{
    // An empty password means no encryption. The rows cover both ways to start a test, and both
    // ways for the password to arrive.
    QTest::addColumn<Compression>("compression");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("prompted"); // the password is typed at the prompt, not preset
    QTest::addColumn<QString>("trigger");

    QTest::newRow("zlib, by the button") << Compression::Zlib << "" << false << "button";
    QTest::newRow("gzip, by the File menu") << Compression::Gzip << "" << false << "menu";
    QTest::newRow("bzip2") << Compression::Bzip2 << "" << false << "button";
    QTest::newRow("encrypted, the password preset")
        << Compression::None << Password << false << "button";
    QTest::newRow("encrypted bzip2, the password asked for")
        << Compression::Bzip2 << Password << true << "button";
    QTest::newRow("plain: the sizes were right all along")
        << Compression::None << "" << false << "button";
}

// Computes the real and stored totals while writing the archive, runs the test, then compares them
// with the tree's rows, the folder's sum and the status line.
void TestTestFlow::aTestShowsTheRealSizes()
{
    QFETCH(Compression, compression);
    QFETCH(QString, password);
    QFETCH(bool, prompted);
    QFETCH(QString, trigger);

    Options options;
    options.compression = compression;
    options.password = password;
    ArchiveWriter writer(options);
    writer.addMetadata();
    // The metadata is stored as it is.
    qint64 real = testwriter::packageJson(options).size();
    // Both totals start from package.json, which is neither compressed nor encrypted and so counts
    // the same in each.
    qint64 stored = real;
    for (const StoredFile &file : siteFiles()) {
        writer.addFile(file.prefix, file.name, file.data);
        real += file.data.size();
        // Encodes the data a second time just for its length, the number the tree has to show as
        // the stored size.
        stored += testwriter::encodeContent(file.data, options).size();
    }
    QVERIFY(writer.writeTo(path("site.wpress")));
    // Only an archive with neither compression nor encryption has equal sizes. The header, the
    // hidden column and the status text all depend on this.
    const bool differs = compression != Compression::None || !password.isEmpty();

    Window w;
    // Types the password and presses OK in the password dialog; any other dialog gets its default
    // answer. The answerer has to be in place before the click, since a modal dialog would
    // otherwise wait for a user.
    ModalAnswerer answerer([&](QWidget *modal) {
        if (QString(modal->metaObject()->className()) == "PasswordDialog") {
            QTest::keyClicks(modal->findChild<QLineEdit *>(), Password);
            for (QPushButton *button : modal->findChildren<QPushButton *>()) {
                if (button->text() == "OK")
                    button->click();
            }
            return;
        }
        ModalAnswerer::closeDefault(modal);
    });
    w.window.resize(900, 620);
    w.window.show();
    QVERIFY(w.load(path("site.wpress")));
    if (!prompted)
        w.window.setPassword(password);
    QCOMPARE(w.sizeColumn(), differs ? QString("Stored") : QString("Size"));
    // Taken after loading and before the test, so it already holds the archive, and anything the
    // test itself writes shows up as a difference.
    const QStringList before = entriesBelow(temp->path());

    if (trigger == "menu")
        w.window.findChild<QAction *>("actionTest")->trigger();
    else
        w.testButton->click();
    QVERIFY(waitForRun(w.window));

    // The prompt is the one dialog allowed, and only when no password was preset: a test that
    // passes reports on the status line, without a box.
    QCOMPARE(answerer.seen.size(), prompted ? 1 : 0);
    // Nothing was written anywhere.
    QCOMPARE(entriesBelow(temp->path()), before);
    QCOMPARE(w.sizeColumn(), QString("Size"));
    // The column for stored sizes appears only when it has something different to say.
    QCOMPARE(w.tree->isColumnHidden(ContentsModel::StoredColumn), !differs);
    for (const StoredFile &file : siteFiles()) {
        QCOMPARE(w.exact(shownPath(file)), bytes(file.data.size()));
        if (differs)
            QCOMPARE(w.exact(shownPath(file), ContentsModel::StoredColumn),
                     bytes(testwriter::encodeContent(file.data, options).size()));
    }
    // The folder adds up files at any depth below it: 99000 + 70000 + 5700 gives "174,700 bytes in
    // 3 files".
    QCOMPARE(w.exact("wp-content"), bytes(siteFiles()[1].data.size() + siteFiles()[2].data.size() +
                                          siteFiles()[3].data.size()) +
                                        " in 3 files");
    // When the sizes differ, the real total comes first and the stored one follows in brackets.
    // The count of five is the four site files and package.json.
    const QString total = differs ? ContentsModel::shownSize(real) + " (" +
                                        ContentsModel::shownSize(stored) + " stored)"
                                  : ContentsModel::shownSize(real);
    QCOMPARE(w.status->text(), "5 files, " + total + " \u2014 Test passed");
    QVERIFY(w.progressBar->isHidden());
    QVERIFY(w.log->isHidden());
    QVERIFY(w.testButton->isEnabled());
    // Sorting by size follows the real sizes: the database compresses far better than the photo.
    w.tree->header()->setSortIndicator(ContentsModel::SizeColumn, Qt::DescendingOrder);
    const QModelIndex content = rowAt(w.model(), "wp-content");
    QCOMPARE(shownChildren(w.model(), content).last(), QString("database.sql"));
    // One row is enough for the picture. The tree is put back in name order and expanded, and the
    // short wait lets the window process its events first.
    if (compression == Compression::Bzip2 && prompted) {
        w.tree->header()->setSortIndicator(ContentsModel::NameColumn, Qt::AscendingOrder);
        w.tree->expandAll();
        QTest::qWait(20);
        saveShot(&w.window, "after-test");
    }
}

// Each row names the damage to build in; "chunk outside" combines two of them. The file counts
// include package.json: four site files, it and one bad entry make 6, and with both bad entries 7.
void TestTestFlow::aTestThatFindsDamageSaysWhat_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("verdict"); // on the status line; empty: none

    QTest::newRow("a file that does not decode: the others are still measured")
        << "chunk"
        << "Test failed"
        << "Test failed: 1 of 6 files could not be decoded; the log says which and why."
        << "Test failed: 1 of 6 files could not be decoded";
    // This entry decodes without trouble, but its path leads out of the output folder, so it is
    // counted apart from files that could not be decoded.
    QTest::newRow("an entry an extraction would refuse fails the test as -t does")
        << "outside"
        << "Test failed"
        << "Test failed: 1 of 6 files cannot be extracted; the log says which and why."
        << "Test failed: 1 of 6 files cannot be extracted";
    QTest::newRow("one that does not decode and one refused are told apart")
        << "chunk outside"
        << "Test failed"
        << "Test failed: 1 of 7 files could not be decoded and 1 cannot be extracted; the log "
           "says which and why."
        << "Test failed: 1 of 7 files could not be decoded and 1 cannot be extracted";
    QTest::newRow("an entry that runs past the end stops the test")
        << "truncated"
        << "Test failed"
        << "The test stopped before the end of the backup.\n\nFatal: Failed to read content "
           "data for file: huge.bin. Archive might be truncated."
        << "Test failed: Fatal: Failed to read content data for file: huge.bin. Archive might "
           "be truncated.";
    // The archive is turned down before any entry is read, so the title differs and no verdict is
    // expected.
    QTest::newRow("no end-of-file marker: refused before it starts")
        << "no marker"
        << "Corrupted backup file"
        << "The backup file is corrupted. It is missing the end of the file."
        << "";
}

void TestTestFlow::aTestThatFindsDamageSaysWhat()
{
    QFETCH(QString, damage);
    QFETCH(QString, title);
    QFETCH(QString, boxText);
    QFETCH(QString, verdict);

    Options options;
    options.compression = Compression::Zlib;
    ArchiveWriter writer(options);
    writer.addMetadata();
    for (const StoredFile &file : siteFiles())
        writer.addFile(file.prefix, file.name, file.data);
    // The first ".." undoes wp-content and the second climbs above the output folder.
    if (damage.contains("outside"))
        writer.addFile("wp-content/../..", "escape.txt", "out of the folder\n");
    if (damage.contains("chunk")) {
        QByteArray damaged = testwriter::encodeContent(randomBytes(4000, 3), options);
        // Changes one byte in the middle and keeps the length, so the entries around it still line
        // up and only this file fails to decode.
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
        writer.addStored("wp-content", "damaged.bin", damaged);
    } else if (damage == "truncated") {
        // The header promises 50,000,000 bytes and none of them are written, so reading the
        // content runs into the end of the archive.
        writer.addRaw(testwriter::entryHeader("huge.bin", 50'000'000, "wp-content"));
    }
    // The second argument says whether the end-of-file marker is written.
    QVERIFY(writer.writeTo(path("site.wpress"), damage != "no marker"));

    Window w;
    ModalAnswerer answerer;
    QVERIFY(w.load(path("site.wpress")));
    // Remembers the status line from before the test; later checks expect it unchanged or with the
    // verdict added.
    const QString listed = w.status->text();
    w.testButton->click();
    QVERIFY(waitForRun(w.window));

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, title);
    QVERIFY(answerer.seen.first().warning);
    QCOMPARE(answerer.seen.first().text, boxText);
    QVERIFY(w.testButton->isEnabled());
    // A test that never started leaves the window as the listing left it: the same status text,
    // and sizes still labelled as stored.
    if (verdict.isEmpty()) {
        QCOMPARE(w.status->text(), listed);
        QCOMPARE(w.sizeColumn(), QString("Stored"));
        return;
    }
    QVERIFY2(w.status->text().endsWith(" \u2014 " + verdict), qPrintable(w.status->text()));
    // A listed file without a real size leaves the stored total the only whole one. (The
    // truncated backup's listing stopped before the entry the test could not read.)
    if (damage != "truncated")
        QCOMPARE(w.status->text(), listed + " \u2014 " + verdict);
    // What did decode shows its real size; what did not, none.
    QCOMPARE(w.exact("wp-content/database.sql"), bytes(siteFiles()[1].data.size()));
    if (damage.contains("outside")) {
        QVERIFY(w.log->toPlainText().contains("escape.txt"));
    }
    if (damage.contains("chunk")) {
        // Column 1 holds the size. A dash stands for a file whose real size could not be found
        // out.
        QCOMPARE(rowAt(w.model(), "wp-content/damaged.bin", 1).data().toString(),
                 QString("\u2014"));
        // The folder holding it shows what is known as a lower bound; one wholly decoded, its
        // size.
        const qint64 known =
            siteFiles()[1].data.size() + siteFiles()[2].data.size() + siteFiles()[3].data.size();
        // The three good files give 174700 bytes, while the damaged one below the same folder adds
        // an unknown amount, hence the "at least" sign.
        QCOMPARE(rowAt(w.model(), "wp-content", 1).data().toString(),
                 "\u2265 " + ContentsModel::shownSize(known));
        QVERIFY2(w.exact("wp-content").startsWith("At least " + bytes(known) + " in "),
                 qPrintable(w.exact("wp-content")));
        // This folder holds just the photo, which did decode, so its size is exact although the
        // folder above it has only a lower bound.
        QCOMPARE(rowAt(w.model(), "wp-content/uploads", 1).data().toString(),
                 ContentsModel::shownSize(siteFiles()[2].data.size()));
        // A selection with it is counted in stored bytes; one without it, in real ones.
        const qint64 storedDamaged = rowAt(w.model(), "wp-content/damaged.bin", 0)
                                         .data(ContentsModel::NodeRole)
                                         .value<const ContentsNode *>()
                                         ->size;
        const qint64 storedPhoto = testwriter::encodeContent(siteFiles()[2].data, options).size();
        // Cuts the count out of the listing's text, everything before the first ", ", for example
        // "6 files", so that the expected text becomes "2 of 6 files selected".
        const QString files = listed.section(", ", 0, 0);
        // One damaged file and a folder with one good file make two files. Real and stored bytes
        // are not mixed in a sum: with one real size unknown, both are counted as stored.
        QVERIFY(select(w.tree, {"wp-content/damaged.bin", "wp-content/uploads"}));
        QCOMPARE(w.status->text(), "2 of " + files + " selected, " +
                                       ContentsModel::shownSize(storedDamaged + storedPhoto) +
                                       " stored \u2014 " + verdict);
        // Without the damaged file the selection is known in full, so the real size returns and
        // the word "stored" goes.
        QVERIFY(select(w.tree, {"wp-content/uploads"}));
        QCOMPARE(w.status->text(), "1 of " + files + " selected, " +
                                       ContentsModel::shownSize(siteFiles()[2].data.size()) +
                                       " \u2014 " + verdict);
        QVERIFY(!w.log->isHidden());
        QVERIFY(w.log->toPlainText().contains("damaged.bin"));
    }
}

void TestTestFlow::unreadableOptionsAreNoPass()
{
    // The options do not parse; the files are zlib chunks, decoded as the content shows.
    Options options;
    options.compression = Compression::Zlib;
    ArchiveWriter writer(options);
    // "[]" is valid JSON, but an array where an object is needed, so it tells nothing about
    // compression. The files are still written as zlib chunks.
    writer.addMetadata("package.json", "[]");
    for (const StoredFile &file : siteFiles())
        writer.addFile(file.prefix, file.name, file.data);
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer;
    QVERIFY(w.load(path("site.wpress")));
    w.testButton->click();
    QVERIFY(waitForRun(w.window));

    // Nothing failed to decode, so no box opens, but the verdict must not read as a pass: the
    // status line mentions warnings, and the log is shown with the reason.
    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY2(w.status->text().endsWith(" \u2014 Test finished with warnings; the log says why"),
             qPrintable(w.status->text()));
    QCOMPARE(w.exact("wp-content/database.sql"), bytes(siteFiles()[1].data.size()));
    QVERIFY(!w.log->isHidden());
    QVERIFY2(w.log->toPlainText().contains(
                 "Warning: the backup's options (package.json) cannot be read (its top level is "
                 "an array, not an object); the files' content shows zlib or gzip compression, "
                 "and they are decoded as such."),
             qPrintable(w.log->toPlainText()));
}

void TestTestFlow::cancelStopsTheTest()
{
    Options options;
    options.compression = Compression::Bzip2;
    ArchiveWriter writer(options);
    writer.addMetadata();
    // Forty files of 100000 random bytes under bzip2, so that the run lasts long enough to be
    // cancelled in the middle.
    for (int i = 0; i < 40; ++i)
        writer.addFile("wp-content/uploads", "file-" + QByteArray::number(i) + ".bin",
                       randomBytes(100000, quint32(i)));
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer;
    QVERIFY(w.load(path("site.wpress")));
    bool cancelShown = false;
    // Set up before the click, because the button is pressed from inside the run. The visibility
    // of Cancel and of the progress bar is noted at that moment, as both are hidden again
    // afterwards.
    DuringRun stop(
        w.window,
        [&] {
            cancelShown = !w.cancelButton->isHidden() && !w.progressBar->isHidden();
            w.cancelButton->click();
        },
        3);
    w.testButton->click();
    QVERIFY(waitForRun(w.window));

    // Without this check, a run that ended before the cancel could happen would be judged as if it
    // had been cancelled.
    QVERIFY(stop.done);
    QVERIFY(cancelShown);
    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(w.log->toPlainText().endsWith("Test cancelled."));
    // No verdict and no sizes from a test that did not finish.
    QCOMPARE(w.sizeColumn(), QString("Stored"));
    // Together with the "Stored" header this shows that sizes measured before the cancel are not
    // taken over in part.
    QVERIFY(!w.status->text().contains("Test"));
    // The window is back to where it was before the test: another backup can be opened, and the
    // same one tested again.
    QVERIFY(w.openBackupButton->isEnabled());
    QVERIFY(w.testButton->isEnabled());
    QVERIFY(w.cancelButton->isHidden());
    QVERIFY(w.progressBar->isHidden());
}

// Pressing Clear while a test runs opens a question. Yes has to stop the run first and then unload
// the backup, and waitForRun covers both.
void TestTestFlow::clearDuringATestAsksFirst()
{
    Options options;
    options.compression = Compression::Bzip2;
    ArchiveWriter writer(options);
    writer.addMetadata();
    for (int i = 0; i < 40; ++i)
        writer.addFile("wp-content/uploads", "file-" + QByteArray::number(i) + ".bin",
                       randomBytes(100000, quint32(i)));
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    // Answers Yes by name, so the outcome does not depend on which button is the default.
    ModalAnswerer answerer([](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(w.load(path("site.wpress")));
    DuringRun clear(
        w.window, [&] { w.window.findChild<QPushButton *>("clearButton")->click(); }, 3);
    w.testButton->click();
    QVERIFY(waitForRun(w.window));

    QVERIFY(clear.done);
    // One question and no more: the stopped test must not add a box about a failure or a cancel.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QString("Test running"));
    QCOMPARE(answerer.seen.first().text, QString("A test of the backup is running. Stop it?"));
    // Stopped, then cleared: nothing loaded, nothing to test.
    QVERIFY(w.contents->isHidden());
    // With no backup loaded there is nothing to test, so the button is disabled here, while after
    // a plain cancel it is enabled.
    QVERIFY(!w.testButton->isEnabled());
    QVERIFY(w.progressBar->isHidden());
}

// Runs an extraction and then a test in the same window, so state left by the first run would show
// in the second. The Extract button has to be enabled after both.
void TestTestFlow::aTestAfterAnExtractionLeavesExtractAsItWas()
{
    Options options;
    options.compression = Compression::Zlib;
    ArchiveWriter writer(options);
    writer.addMetadata();
    for (const StoredFile &file : siteFiles())
        writer.addFile(file.prefix, file.name, file.data);
    QVERIFY(writer.writeTo(path("site.wpress")));
    QVERIFY(QDir(temp->path()).mkdir("out"));

    Window w;
    ModalAnswerer answerer;
    QVERIFY(w.load(path("site.wpress")));
    auto *extract = w.window.findChild<QPushButton *>("extractBackupButton");
    // Given the target folder directly, the extraction needs no folder dialog.
    w.window.extractToPath(path("out"));
    QVERIFY(waitForRun(w.window));
    QVERIFY(extract->isEnabled()); // extracted: it can be extracted again
    w.testButton->click();
    QVERIFY(waitForRun(w.window));
    QVERIFY(w.status->text().endsWith("Test passed"));
    QVERIFY(extract->isEnabled());
    QVERIFY(w.testButton->isEnabled());
    // Covers both runs: neither the extraction nor the test opened a dialog.
    QCOMPARE(answerer.seen.size(), 0);
}

// The value is the second answer at the prompt. The first is a wrong password in both rows.
void TestTestFlow::aWrongPasswordIsAskedAgain_data()
{
    QTest::addColumn<QString>("then"); // after the wrong one; empty: cancelled
    QTest::newRow("then right: the test passes") << Password;
    QTest::newRow("then cancelled: the log says nothing was tested") << QString();
}

void TestTestFlow::aWrongPasswordIsAskedAgain()
{
    QFETCH(QString, then);
    Options options;
    options.compression = Compression::Zlib;
    options.password = Password;
    QVERIFY(
        ArchiveWriter(options).addMetadata().addFile("", "a.txt", "a").writeTo(path("s.wpress")));

    Window w;
    // Taken from the front, one for each prompt: "wrong" first, then the row's own answer.
    QStringList answers = {"wrong", then};
    QStringList wrongShown;
    ModalAnswerer answerer([&](QWidget *modal) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (QString(modal->metaObject()->className()) != "PasswordDialog") {
            ModalAnswerer::closeDefault(modal);
            return;
        }
        // Records what each prompt says about the previous try. A prompt without the label adds an
        // empty string, so the list also shows how many prompts came.
        const auto *wrong = modal->findChild<QLabel *>("wrongPasswordLabel");
        wrongShown << (wrong ? wrong->text() : QString());
        // An empty answer cancels the dialog. That covers the row that gives up, and it also ends
        // a third prompt that should not come, so the test fails on the count and does not hang.
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (answer.isEmpty()) {
            dialog->reject();
            return;
        }
        QTest::keyClicks(modal->findChild<QLineEdit *>(), answer);
        // Return has to accept the dialog, the way a user would confirm it from the keyboard.
        QTest::keyClick(modal->findChild<QLineEdit *>(), Qt::Key_Return);
    });
    QVERIFY(w.load(path("s.wpress")));
    w.testButton->click();
    QVERIFY(waitForRun(w.window));
    // The first prompt must not complain, as nothing has been tried yet; the second must say why
    // it is back.
    QCOMPARE(wrongShown, QStringList({QString(), "Wrong password, try again."}));
    QCOMPARE(answerer.seen.size(), 2); // the prompts alone
    // Cancelling gives no verdict: the log's last line says that nothing was tested. With the
    // right password the run goes on and passes like any other.
    if (then.isEmpty())
        QVERIFY(w.log->toPlainText().endsWith("] No password was given: nothing was tested."));
    else
        QVERIFY(w.status->text().endsWith("Test passed"));
}

// Real widgets need a full application object, so this is not the guiless main.
QTEST_MAIN(TestTestFlow)
#include "tst_testflow.moc"
