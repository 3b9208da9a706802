// The window's rescue: a cut-off backup is refused and a broken one fails as before, each box
// offering "Rescue what can be read" beside "Close"; the rescue extracts the intact files, its
// account says in words what came back, with the byte offsets behind "Details", and "Open folder"
// shows the rescued folder.
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/waitforrun.h"
#include "tests/support/windowprobes.h"
#include "ui/mainwindow.h"
#include "ui/rescueaccountdialog.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <algorithm>

using namespace testwriter;

namespace {
// Takes the URLs the window hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public slots:
    void open(const QUrl &url) { opened.append(url); }

public:
    QList<QUrl> opened;
};

// What the account dialog showed, and what its controls did.
struct AccountSeen
{
    QString summary;
    QString files;
    bool detailsHiddenFirst = false;
    QString details; // once "Details" was pressed
    bool opensFolder = false;
};

QPushButton *buttonNamed(QWidget *parent, const char *name)
{
    return parent->findChild<QPushButton *>(QLatin1String(name));
}
} // namespace

class TestRescueWindow : public QObject
{
    Q_OBJECT

private slots:
    void rescueFromTheRefusal_data();
    void rescueFromTheRefusal();
    void theChoiceTakesTheRescueByDefault();
};

void TestRescueWindow::rescueFromTheRefusal_data()
{
    QTest::addColumn<bool>("rescue");
    QTest::addColumn<bool>("cutOff"); // else a header in the middle is overwritten
    QTest::newRow("cut off, closed") << false << true;
    QTest::newRow("cut off, rescued") << true << true;
    QTest::newRow("header damaged, closed") << false << false;
    QTest::newRow("header damaged, rescued") << true << false;
}

void TestRescueWindow::rescueFromTheRefusal()
{
    QFETCH(bool, rescue);
    QFETCH(bool, cutOff);
    QTemporaryDir dir;
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 1000;
    const QByteArray a = fixtures::text(2500, 1), b = fixtures::text(3000, 2),
                     c = fixtures::text(1500, 3), lost = fixtures::text(500, 4);
    ArchiveWriter writer(options);
    writer.addMetadata().addFile("", "a.txt", a);
    // One chunk, its stream overwritten: nothing of it can be decoded.
    writer.addFile("wp-content", "lost.txt", lost);
    writer.addFile("wp-content", "b.sql", b);
    if (!cutOff)
        writer.addFile("", "c.txt", c);
    QByteArray archiveBytes = writer.bytes(!cutOff);
    // A header begins with its name field.
    const qint64 lostHeader = archiveBytes.indexOf(QByteArray("lost.txt\0", 9));
    archiveBytes.replace(int(lostHeader + 4377 + 4), 40, fixtures::noise(40, 7));
    const qint64 damagedHeader = archiveBytes.indexOf(QByteArray("b.sql\0", 6));
    const qint64 nextHeader = archiveBytes.indexOf(QByteArray("c.txt\0", 6));
    if (cutOff)
        archiveBytes.chop(20); // inside b's last chunk
    else
        archiveBytes.replace(int(damagedHeader), 300, fixtures::noise(300, 9));
    const QString archive = dir.filePath("site.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(archiveBytes);
    file.close();

    UrlCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
    MainWindow window;
    window.show();
    AccountSeen account;
    const QString shot = cutOff ? "rescue-cut" : "rescue-header";
    ModalAnswerer answerer([&](QWidget *modal) {
        saveShot(modal, QStringLiteral("%1-%2").arg(shot).arg(answerer.seen.size()));
        if (auto *dialog = qobject_cast<RescueAccountDialog *>(modal)) {
            account.summary = dialog->summary();
            account.files = dialog->files();
            auto *details = dialog->findChild<QPlainTextEdit *>("rescueDetails");
            account.detailsHiddenFirst = details->isHidden();
            dialog->findChild<QToolButton *>("detailsButton")->click();
            if (details->isVisible())
                account.details = details->toPlainText();
            saveShot(modal, shot + "-details");
            buttonNamed(dialog, "openFolderButton")->click();
            account.opensFolder = desktop.opened.size() == 1;
            dialog->reject();
            return;
        }
        if (QPushButton *choice = buttonNamed(modal, rescue ? "rescueButton" : "closeButton"))
            choice->click();
        else
            ModalAnswerer::closeDefault(modal);
    });
    window.openBackupFile(archive);
    window.extractToPath(dir.path());
    QVERIFY(waitForRun(window));

    QVERIFY(answerer.seen.size() >= 1);
    const ModalSeen choice = answerer.seen.first();
    QCOMPARE(choice.buttons, 2);
    if (cutOff) {
        QCOMPARE(choice.title, QString("Corrupted backup file"));
        QCOMPARE(choice.text,
                 QString("The backup file is corrupted. It is missing the end of the file."));
    } else {
        // Not encrypted: no password to be wrong.
        QCOMPARE(choice.title, QString("Extraction failed"));
        QVERIFY2(choice.text.startsWith("The backup file extraction failed. The file may be "
                                        "corrupted.\n\n"),
                 qPrintable(choice.text));
    }
    const QString output = dir.filePath("site");
    auto *openFolder = window.findChild<QPushButton *>("openFolderButton");
    if (!rescue) {
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(openFolder->isHidden());
        return;
    }
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.at(1).className, QString("RescueAccountDialog"));
    QCOMPARE(answerer.seen.at(1).title, QString("Rescued in part"));
    const FileTree files = filesBelow(output);
    QCOMPARE(files.value("a.txt"), a);
    QVERIFY(!files.contains("wp-content/lost.txt"));
    if (cutOff) {
        QCOMPARE(account.summary, QString("2 files came back whole, 1 in part, 1 lost.\n"
                                          "The backup is cut off: it ends before its end "
                                          "marker."));
        QCOMPARE(account.files, QString("Lost (1):\n    wp-content/lost.txt\n"
                                        "In part (1):\n    wp-content/b.sql"));
        QCOMPARE(files.value("wp-content/b.sql"), b.left(2000));
    } else {
        QCOMPARE(account.summary, QString("3 files came back whole, 0 in part, 1 lost.\n"
                                          "One stretch of the backup is damaged: any files "
                                          "stored there cannot be named."));
        QCOMPARE(account.files, QString("Lost (1):\n    wp-content/lost.txt"));
        const QString damage =
            QString("Damage: bytes %1 to %2 (%3 bytes) hold no readable entry header; skipped.")
                .arg(damagedHeader)
                .arg(nextHeader)
                .arg(nextHeader - damagedHeader);
        QVERIFY2(account.details.contains(damage), qPrintable(account.details));
        QVERIFY(!files.contains("wp-content/b.sql"));
        QCOMPARE(files.value("c.txt"), c);
    }
    // The offsets only behind "Details".
    QVERIFY(account.detailsHiddenFirst);
    // The console's account, line by line.
    const QStringList detailLines = account.details.split('\n');
    QVERIFY2(detailLines.first().startsWith("Rescue: "), qPrintable(account.details));
    QVERIFY2(std::any_of(
                 detailLines.begin(), detailLines.end(),
                 [&](const QString &line) {
                     return line.startsWith(
                         QString("Lost: wp-content/lost.txt (header at byte %1)").arg(lostHeader));
                 }),
             qPrintable(account.details));
    QVERIFY(!account.summary.contains("byte"));
    // The rescued folder opens from the account, and from the window as after an extraction.
    QVERIFY(account.opensFolder);
    QVERIFY(!openFolder->isHidden());
    openFolder->click();
    QCOMPARE(desktop.opened.size(), 2);
    QCOMPARE(desktop.opened.last(), QUrl::fromLocalFile(output));
}

void TestRescueWindow::theChoiceTakesTheRescueByDefault()
{
    // Enter and Space press the default button: the rescue the box is there for, never a Close
    // that does nothing; Esc closes it.
    QTemporaryDir dir;
    ArchiveWriter writer;
    writer.addMetadata().addFile("", "a.txt", "intact");
    const QString archive = dir.filePath("site.wpress");
    QVERIFY(writer.writeTo(archive, false));

    MainWindow window;
    QStringList pressed;
    ModalAnswerer answerer([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            ModalAnswerer::closeDefault(modal);
            return;
        }
        if (box->objectName() == "rescueChoiceBox") {
            pressed << box->defaultButton()->objectName() << box->escapeButton()->objectName();
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        ModalAnswerer::closeDefault(modal);
    });
    window.openBackupFile(archive);
    window.extractToPath(dir.path());
    QVERIFY(waitForRun(window));
    QCOMPARE(pressed, QStringList({"rescueButton", "closeButton"}));
    QCOMPARE(filesBelow(dir.filePath("site")).value("a.txt"), QByteArray("intact"));
    // Cut off after a whole entry: nothing lost but the end, so the account says so.
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.last().className, QString("RescueAccountDialog"));
}

QTEST_MAIN(TestRescueWindow)
#include "tst_rescuewindow.moc"
