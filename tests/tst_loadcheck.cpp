// What the window finds as it loads an archive: a file every run would refuse, said at once in the
// run's words with nothing offered to run; a damaged backup, said in a bar above the contents that
// offers the rescue; an encrypted one, whose password can be given there before any run.
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/waitforrun.h"
#include "tests/support/windowprobes.h"
#include "ui/contentsview.h"
#include "ui/mainwindow.h"
#include "ui/warningbar.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;

namespace {
const QString Password = QStringLiteral("correct horse");

// The window under test and what its bar shows, once the listing has read the archive.
struct Window
{
    MainWindow window;
    WarningBar *bar = window.findChild<WarningBar *>("warningBar");
    QPushButton *extract = window.findChild<QPushButton *>("extractBackupButton");
    QPushButton *test = window.findChild<QPushButton *>("testButton");
    ContentsView *contents = window.findChild<ContentsView *>("contentsView");

    // The bar's button, once it has had one to show.
    QPushButton *action() const { return bar->findChild<QPushButton *>("warningAction"); }
    // The keys the window's other buttons and menus take with Alt.
    QString mnemonicsBesideTheBar() const
    {
        QStringList texts;
        for (QAction *menu : window.menuBar()->actions())
            texts << menu->text();
        for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
            if (button != action())
                texts << button->text();
        }
        QString keys;
        for (const QString &text : texts) {
            const int at = text.indexOf('&');
            if (at >= 0 && at + 1 < text.size())
                keys += text.at(at + 1).toLower();
        }
        return keys;
    }

    bool load(const QString &archive)
    {
        window.openBackupFile(archive);
        return QTest::qWaitFor([this] { return !contents->isListing(); }, 20000);
    }
};

// Answers the password prompts in turn with answers (cancelling once they run out), noting each
// time whether the prompt said the last password was wrong; any other box or dialog is closed.
ModalAnswerer::Policy answerPrompts(QStringList &answers, QVector<bool> &saidWrong)
{
    return [&answers, &saidWrong](QWidget *modal) {
        if (QString(modal->metaObject()->className()) != "PasswordDialog") {
            ModalAnswerer::closeDefault(modal);
            return;
        }
        const auto *wrong = modal->findChild<QLabel *>("wrongPasswordLabel");
        saidWrong.append(wrong && wrong->text() == "Wrong password, try again.");
        if (saidWrong.size() == 2)
            saveShot(modal, "password-asked-again");
        auto *dialog = static_cast<QDialog *>(modal);
        if (answers.isEmpty()) {
            dialog->reject();
            return;
        }
        QTest::keyClicks(modal->findChild<QLineEdit *>(), answers.takeFirst());
        QTest::keyClick(modal->findChild<QLineEdit *>(), Qt::Key_Return);
    };
}
} // namespace

class TestLoadCheck : public QObject
{
    Q_OBJECT

private slots:
    void loadingSaysWhatIsWrong_data();
    void loadingSaysWhatIsWrong();
    void thePasswordCanBeGivenOnLoad();
    void theBarRescuesIntoAChosenFolder();
};

void TestLoadCheck::loadingSaysWhatIsWrong_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("level");    // -1: no bar
    QTest::addColumn<QString>("text"); // ARCHIVE stands for its path
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("runnable"); // Extract and Test offered, the contents listed

    const QString rescue = "&Rescue what can be read...";
    QTest::newRow("an intact archive says nothing") << "intact" << -1 << ""
                                                    << "" << true;
    QTest::newRow("a file that is no backup is refused at once")
        << "no backup" << int(WarningBar::Error) << "ARCHIVE is not a WPRESS backup."
        << "" << false;
    QTest::newRow("a folder is refused at once")
        << "folder" << int(WarningBar::Error)
        << "Unable to open file ARCHIVE: it is not a regular file."
        << "" << false;
    QTest::newRow("a backup without its end marker offers the rescue")
        << "cut off" << int(WarningBar::Warning)
        << "This backup is damaged or incomplete: it ends before its end-of-file marker, so an "
           "extraction would be refused. A rescue gets back every file that can be read."
        << rescue << true;
    QTest::newRow("a backup whose headers break off offers the rescue once listed")
        << "broken" << int(WarningBar::Warning)
        << "This backup is damaged: its list of files breaks off after 2 files, so an "
           "extraction would stop there. A rescue gets back every file that can be read."
        << rescue << true;
    QTest::newRow("an encrypted backup offers to take its password")
        << "encrypted" << int(WarningBar::Information)
        << "This backup is encrypted. Its password can be given now, or when a run asks for it."
        << "Enter &password..." << true;
}

void TestLoadCheck::loadingSaysWhatIsWrong()
{
    QFETCH(QString, setup);
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QString, action);
    QFETCH(bool, runnable);

    QTemporaryDir dir;
    const QString archive = dir.filePath("site.wpress");
    Options options;
    if (setup == "encrypted")
        options.password = Password;
    ArchiveWriter writer(options);
    writer.addMetadata().addFile("", "a.txt", "a");
    if (setup == "broken") {
        // A size that runs past the end of the archive.
        writer.addRaw(entryHeader("huge.bin", 50'000'000, "wp-content"));
        writer.addRaw("only a few bytes");
    }
    if (setup == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("site.wpress"));
    } else if (setup == "no backup") {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html>a page saved under the wrong name</html>");
    } else {
        QVERIFY(writer.writeTo(archive, setup != "cut off"));
    }

    Window w;
    ModalAnswerer answerer;
    w.window.show();
    QVERIFY(w.load(archive));
    saveShot(&w.window, "loaded-" + QString(setup).replace(' ', '-'));
    QVERIFY(answerer.seen.isEmpty()); // in the window itself, no box
    QCOMPARE(w.bar->hasMessage(), level >= 0);
    if (level >= 0) {
        QCOMPARE(int(w.bar->level()), level);
        QCOMPARE(w.bar->text(), QString(text).replace("ARCHIVE", archive));
        QCOMPARE(w.action() && w.action()->isVisibleTo(w.bar), !action.isEmpty());
        if (!action.isEmpty()) {
            QCOMPARE(w.action()->text(), action);
            const QChar key = action.at(action.indexOf('&') + 1).toLower();
            QVERIFY2(!w.mnemonicsBesideTheBar().contains(key), qPrintable(action));
        }
    }
    QCOMPARE(w.extract->isEnabled(), runnable);
    QCOMPARE(w.test->isEnabled(), runnable);
    QCOMPARE(w.contents->isVisible(), runnable);

    // Loading an intact one next, or clearing, leaves nothing of it said.
    const QString intact = dir.filePath("intact.wpress");
    QVERIFY(ArchiveWriter().addMetadata().addFile("", "b.txt", "b").writeTo(intact));
    QVERIFY(w.load(intact));
    QVERIFY(!w.bar->hasMessage());
    QVERIFY(w.extract->isEnabled());
    QVERIFY(w.load(archive));
    w.window.clearFile();
    QVERIFY(!w.bar->hasMessage());
}

void TestLoadCheck::thePasswordCanBeGivenOnLoad()
{
    QTemporaryDir dir;
    Options options;
    options.compression = Compression::Zlib;
    options.password = Password;
    const QString archive = dir.filePath("site.wpress");
    QVERIFY(ArchiveWriter(options).addMetadata().addFile("", "a.txt", "secret").writeTo(archive));
    QVERIFY(QDir(dir.path()).mkdir("out") && QDir(dir.path()).mkdir("out2"));

    Window w;
    QStringList answers = {"wrong", Password};
    QVector<bool> saidWrong;
    ModalAnswerer answerer(answerPrompts(answers, saidWrong));
    QVERIFY(w.load(archive));
    QVERIFY(w.bar->hasMessage());
    // Asked until right, saying so after the wrong one; then the bar has nothing more to ask.
    w.action()->click();
    QCOMPARE(saidWrong, QVector<bool>({false, true}));
    QVERIFY(!w.bar->hasMessage());
    // The run goes with it and asks nothing.
    w.window.extractToPath(dir.filePath("out"));
    QVERIFY(waitForRun(w.window));
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(filesBelow(dir.filePath("out/site")).value("a.txt"), QByteArray("secret"));

    // Cancelled, the bar keeps offering it, and Extract asks in its turn.
    Window again;
    QVERIFY(again.load(archive));
    answers.clear();
    saidWrong.clear();
    again.action()->click();
    QCOMPARE(saidWrong, QVector<bool>({false}));
    QVERIFY(again.bar->hasMessage());
    answers = QStringList{Password};
    again.window.extractToPath(dir.filePath("out2"));
    QVERIFY(waitForRun(again.window));
    QCOMPARE(saidWrong, QVector<bool>({false, false}));
    QCOMPARE(filesBelow(dir.filePath("out2/site")).value("a.txt"), QByteArray("secret"));
    // Given to the run's prompt, it is known: the bar no longer asks.
    QVERIFY(!again.bar->hasMessage());
}

void TestLoadCheck::theBarRescuesIntoAChosenFolder()
{
    QTemporaryDir dir;
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 1000;
    QByteArray bytes = ArchiveWriter(options)
                           .addMetadata()
                           .addFile("", "a.txt", "intact")
                           .addFile("", "b.txt", QByteArray(3000, 'b'))
                           .bytes(false);
    bytes.chop(10); // inside b's last chunk
    const QString archive = dir.filePath("site.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(QDir(dir.path()).mkdir("out"));

    Window w;
    ModalAnswerer answerer([&](QWidget *modal) {
        if (auto *folders = qobject_cast<QFileDialog *>(modal)) {
            folders->setDirectory(dir.filePath("out"));
            QMetaObject::invokeMethod(folders, "accept");
            return;
        }
        ModalAnswerer::closeDefault(modal);
    });
    QVERIFY(w.load(archive));
    w.action()->click();
    QVERIFY(waitForRun(w.window));
    // The folder, then the account: no refusal between them.
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.first().className, QString("QFileDialog"));
    QCOMPARE(answerer.seen.last().className, QString("RescueAccountDialog"));
    const FileTree files = filesBelow(dir.filePath("out/site"));
    QCOMPARE(files.value("a.txt"), QByteArray("intact"));
    QVERIFY(files.contains("b.txt"));
    QVERIFY(!w.window.findChild<QPushButton *>("openFolderButton")->isHidden());
}

QTEST_MAIN(TestLoadCheck)
#include "tst_loadcheck.moc"
