// The window's "Restore into a folder...": an existing folder, what a restore would do there shown
// first with replace or keep asked, then the session's all-or-nothing run; and an archive that was
// extracted once can be extracted again.
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/waitforrun.h"
#include "tests/support/windowprobes.h"
#include "ui/contentsview.h"
#include "ui/mainwindow.h"
#include "ui/restoredialog.h"

#include <QAction>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace testwriter;

namespace {
const QByteArray Index = "<?php require 'wp-blog-header.php';\n";
const QByteArray Style = "body { margin: 0 }\n";

// A site of two files, the one in the folder beforehand older.
QString writeSite(const QString &path)
{
    Options options;
    options.compression = Compression::Zlib;
    ArchiveWriter writer(options);
    writer.addMetadata().addFile("", "index.php", Index).addFile("wp-content", "style.css", Style);
    // An empty string stands for a failed write, so a caller can test the result with isEmpty()
    // before loading it.
    return writer.writeTo(path) ? path : QString();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // WriteOnly truncates, so older content is lost. write() gives the count of bytes taken or -1,
    // so a short write fails as well as an error. The parent folder must already exist, as open()
    // creates only the file.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The main window with the widgets the tests drive, found by object name. window must stay the
// first member: the initializers below it search it, and members are built in the order they are
// declared. A renamed or retyped widget yields a null pointer here, not a compile error.
struct Window
{
    MainWindow window;
    QAction *restore = window.findChild<QAction *>("actionRestore");
    QPushButton *extract = window.findChild<QPushButton *>("extractBackupButton");
    QPushButton *openFolder = window.findChild<QPushButton *>("openFolderButton");
    ContentsView *contents = window.findChild<ContentsView *>("contentsView");

    // Listing may still be going on when openBackupFile() returns, so this runs the event loop
    // until the contents view is done, for 20 seconds at most. False means that time ran out; true
    // says only that listing ended.
    bool load(const QString &archive)
    {
        window.openBackupFile(archive);
        return QTest::qWaitFor([this] { return !contents->isListing(); }, 20000);
    }
    QString log() const { return window.findChild<QTextEdit *>("logTextEdit")->toPlainText(); }
};

// Answers the folder dialog with folder, and the restore dialog as choice says ("replace",
// "keep", "cancel"), keeping what it previewed; any other box is closed.
ModalAnswerer::Policy answerRestore(const QString &folder, const QString &choice, QString &preview)
{
    // folder and choice are copied into the policy, but preview is a reference: the caller's
    // string has to outlive the answerer, which is why the tests declare it first.
    return [folder, choice, &preview](QWidget *modal) {
        if (auto *folders = qobject_cast<QFileDialog *>(modal)) {
            folders->setDirectory(folder);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(folders, "accept");
            return;
        }
        if (auto *dialog = qobject_cast<RestoreDialog *>(modal)) {
            // Read before any button is pressed, so that the cancelled case has its preview too.
            preview = dialog->previewText();
            saveShot(dialog, "restore-" + choice);
            if (choice == "cancel") {
                dialog->reject();
                return;
            }
            // The choice is half of the object name: "keep" finds "keepButton". It has to be
            // clicked before restoreButton, which ends the dialog.
            dialog->findChild<QRadioButton *>(choice + "Button")->click();
            dialog->findChild<QPushButton *>("restoreButton")->click();
            return;
        }
        ModalAnswerer::closeDefault(modal);
    };
}
} // namespace

class TestRestoreWindow : public QObject
{
    Q_OBJECT

private slots:
    void restoresIntoAFolder_data();
    void restoresIntoAFolder();
    void aBrokenBackupLeavesTheFolderAsItWas();
    void anArchiveExtractsAgain();
};

void TestRestoreWindow::restoresIntoAFolder_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("replacing the existing files") << "replace";
    QTest::newRow("keeping the existing files") << "keep";
    QTest::newRow("cancelled at the preview") << "cancel";
}

void TestRestoreWindow::restoresIntoAFolder()
{
    QFETCH(QString, choice);
    QTemporaryDir dir;
    const QString archive = writeSite(dir.filePath("site.wpress"));
    QVERIFY(!archive.isEmpty());
    const QString folder = dir.filePath("html");
    QVERIFY(QDir().mkpath(folder + "/wp-content"));
    const QByteArray old = "<?php // the site as it was\n";
    QVERIFY(writeFile(folder + "/index.php", old));
    QVERIFY(writeFile(folder + "/wp-config.php", "mine"));
    // Taken after both files are written, so a cancelled restore can be compared with the whole
    // folder.
    const FileTree before = filesBelow(folder);

    Window w;
    QString preview;
    ModalAnswerer answerer(answerRestore(folder, choice, preview));
    QVERIFY(w.load(archive));
    QVERIFY(w.restore->isEnabled());
    w.restore->trigger();
    QVERIFY(waitForRun(w.window));

    // The metadata, style.css new; index.php there already, with its size.
    QCOMPARE(preview, QString("2 files new to the folder.\n"
                              "1 file already there (%1 bytes), replaced or kept as chosen below.")
                          .arg(old.size()));
    QCOMPARE(answerer.seen.size(), 2); // the folder, the preview: nothing after it
    const FileTree after = filesBelow(folder);
    if (choice == "cancel") {
        QCOMPARE(after, before);
        // isHidden() reads the button's own state. isVisible() would be false anyway while the
        // window itself is not shown.
        QVERIFY(w.openFolder->isHidden());
        return;
    }
    QCOMPARE(after.value("index.php"), choice == "replace" ? Index : old);
    QCOMPARE(after.value("wp-content/style.css"), Style);
    QCOMPARE(after.value("wp-config.php"), QByteArray("mine")); // not the archive's: untouched
    // Hidden entries and directories are listed too, so anything the run left behind besides these
    // four would show. package.json comes from the archive's metadata.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"index.php", "package.json", "wp-config.php", "wp-content"}));
    const QString note =
        choice == "replace" ? QString("Restored into %1: 2 added, 1 replaced, 0 kept.").arg(folder)
                            : QString("Restored into %1: 2 added, 0 replaced, 1 kept.").arg(folder);
    // The summary has to be the last thing logged; the line on a kept file may stand anywhere
    // before it.
    QVERIFY2(w.log().endsWith(note), qPrintable(w.log()));
    if (choice == "keep")
        QVERIFY2(w.log().contains("Kept the existing " + folder + "/index.php."),
                 qPrintable(w.log()));
    QVERIFY(!w.openFolder->isHidden());
    QVERIFY(w.extract->isEnabled());
}

void TestRestoreWindow::aBrokenBackupLeavesTheFolderAsItWas()
{
    QTemporaryDir dir;
    ArchiveWriter writer;
    writer.addMetadata().addFile("", "index.php", Index);
    // A size that runs past the end: the walk breaks off after index.php was staged.
    writer.addRaw(entryHeader("huge.bin", 50'000'000, "wp-content"));
    // 16 bytes where the header promises 50,000,000.
    writer.addRaw("only a few bytes");
    const QString archive = dir.filePath("site.wpress");
    QVERIFY(writer.writeTo(archive));
    const QString folder = dir.filePath("html");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + "/index.php", "old"));
    const FileTree before = filesBelow(folder);

    Window w;
    QString preview;
    ModalAnswerer answerer(answerRestore(folder, "replace", preview));
    QVERIFY(w.load(archive));
    w.restore->trigger();
    QVERIFY(waitForRun(w.window));
    // The folder dialog, the preview and then the failure message, which the policy closes by
    // default.
    QCOMPARE(answerer.seen.size(), 3);
    QCOMPARE(answerer.seen.last().title, QString("Restore failed"));
    QVERIFY2(answerer.seen.last().text.startsWith(
                 QString("The restore failed; nothing in %1 was changed.").arg(folder)),
             qPrintable(answerer.seen.last().text));
    QCOMPARE(filesBelow(folder), before);
    // Catches what a comparison of files might not, such as an empty directory left from staging.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"index.php"}));
}

void TestRestoreWindow::anArchiveExtractsAgain()
{
    QTemporaryDir dir;
    const QString archive = writeSite(dir.filePath("site.wpress"));
    QVERIFY(QDir().mkpath(dir.filePath("one")) && QDir().mkpath(dir.filePath("two")));

    Window w;
    ModalAnswerer answerer;
    QVERIFY(w.load(archive));
    w.window.extractToPath(dir.filePath("one"));
    QVERIFY(waitForRun(w.window));
    // Not greyed until the archive is loaded again: the second run goes from the button.
    QVERIFY(w.extract->isEnabled());
    // QVERIFY returns from the lambda only, not from the test; it still records the failure and
    // keeps a null pointer from being used.
    answerer.setPolicy([&](QWidget *modal) {
        auto *folders = qobject_cast<QFileDialog *>(modal);
        QVERIFY(folders);
        folders->setDirectory(dir.filePath("two"));
        QMetaObject::invokeMethod(folders, "accept");
    });
    w.extract->click();
    QVERIFY(waitForRun(w.window));
    // Counted over both runs: the first was given its path and opened no dialog, the second asked
    // for the folder alone.
    QCOMPARE(answerer.seen.size(), 1);
    for (const char *run : {"one", "two"}) {
        // Extracting puts the files in a subfolder named after the archive, site for site.wpress,
        // whereas a restore writes straight into the chosen folder.
        const FileTree files = filesBelow(dir.filePath(run) + "/site");
        QCOMPARE(files.value("index.php"), Index);
        QCOMPARE(files.value("wp-content/style.css"), Style);
    }
    QVERIFY(w.extract->isEnabled());
}

QTEST_MAIN(TestRestoreWindow)
#include "tst_restorewindow.moc"
