// The window from the keyboard and the tree's menu: Tab in the order of the screen, first focus on
// the tree, mnemonics that do not clash, Ctrl+F, Enter or "Open" on a file, "Copy path",
// "Extract selected...", and the folder dialog's line saying where the files go.

#include "tests/support/archivewriter.h"
#include "tests/support/contentstree.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/waitforrun.h"
#include "ui/contentsview.h"
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

using namespace contentstree;
using testwriter::ArchiveWriter;

namespace {
// Drives a real MainWindow with simulated keys, menu events and dialog answers, then checks focus,
// clipboard, dialogs and extracted files. ArchiveWriter writes the archives into one temporary
// folder that the test cases share, while each case builds a Window of its own. Control runs in a
// fixed order: show the window active, load an archive and wait for its listing, act on a row,
// then let waitForRun() wait for the extraction. Files the window would open are collected in
// Window::opened, and modal dialogs are closed and recorded by a ModalAnswerer, which has to exist
// before the step that raises one.
const QByteArray Sql = "INSERT INTO t VALUES (1);\n";
const QByteArray Php = "<?php\n";

// A main window with the child widgets the tests act on. The window owns those widgets, so the
// pointers hold only as long as this struct does.
struct Window
{
    // Stays the first member: members are initialised in the order declared, and the lookups below
    // search this window.
    MainWindow window;
    ContentsView *contents = window.findChild<ContentsView *>("contentsView");
    QTreeView *tree = window.findChild<QTreeView *>("contentsTree");
    QLineEdit *filter = window.findChild<QLineEdit *>("contentsFilter");
    QVector<QUrl> opened; // what was handed to the desktop

    Window()
    {
        // Takes the place of the desktop's opener, so no outside program starts; returning true
        // reports the file as opened.
        window.setFileOpener([this](const QUrl &file) {
            opened << file;
            return true;
        });
    }
    // True means only that listing ended within 180 seconds, not that the archive was readable.
    // The condition is tested at once, so openBackupFile() must have listing under way when it
    // returns.
    bool load(const QString &archive)
    {
        window.openBackupFile(archive);
        return QTest::qWaitFor([this] { return !contents->isListing(); }, 180000);
    }
    // QApplication::focusWidget() and window shortcuts work only in an active window, so tests
    // that send keys or check focus call this first.
    bool showActive()
    {
        window.resize(900, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
};

// The letter after a single '&', upper case; null when there is none.
QChar mnemonic(const QString &text)
{
    // Stops one short of the end, since an '&' in last place has no letter after it.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] != '&')
            return text[i + 1].toUpper();
        // Steps over the second half of "&&", which stands for a plain ampersand. In "Save &&
        // &Open" the pair at 5 and 6 is passed over and the '&' at 8 gives 'O'.
        ++i;
    }
    return QChar();
}

// Whether b comes after a in reading order: in a lower row, or further right in the same row.
bool readsAfter(const QRect &a, const QRect &b)
{
    // Rows count as the same when their vertical spans overlap, so widgets of unequal height still
    // match. With a at (0,100) sized 80x30, its bottom() is 129 and its right() 79: b at (90,105)
    // sized 60x20 shares the row and follows, as 90 >= 79; b at (0,130) is in a lower row, as 130
    // >= 129.
    const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
    return sameRow ? b.left() >= a.right() : b.top() >= a.bottom();
}

// Selects row alone, makes it current and sends the viewport a right-click at its centre. The row
// must be on show, with its parents expanded, or it has no rectangle to aim at. The result is null
// when no menu popped up, and turns null by itself if the menu is deleted later.
QPointer<QMenu> openMenuAt(QTreeView *tree, const QModelIndex &row)
{
    const QPoint at = tree->visualRect(row).center();
    tree->selectionModel()->select(row,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->setCurrentIndex(row);
    // visualRect() is in viewport coordinates, so the event goes to the viewport and the global
    // position is mapped from it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Menu texts without their '&', in menu order, with disabled entries marked so that one list
// comparison checks wording, order and state.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text().remove('&') + (action->isEnabled() ? "" : " (disabled)");
    return texts;
}

// Empty when the file cannot be opened, which then fails the comparison with the non-empty Sql or
// Php.
QByteArray contentOf(const QUrl &url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// QtTest runs initTestCase() first, then the other slots in the order declared, once for each row
// of a matching _data slot.
class TestWindowKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tabFollowsTheScreenAndTheTreeHasFirstFocus();
    void everyButtonHasAMnemonicOfItsOwn();
    void ctrlFGoesToTheFilter();
    void enterOpensAFile_data();
    void enterOpensAFile();
    void aPathThatStepsOutIsNotOpened();
    void theTreeMenu_data();
    void theTreeMenu();
    void theMenuCopiesAndExtractsTheSelection();
    void theFolderDialogSaysWhereTheFilesGo();

private:
    QString path(const QString &name) const { return temp.path() + '/' + name; }
    QString site(const QString &password = QString());

    QTemporaryDir temp;
};

void TestWindowKeys::initTestCase()
{
    QVERIFY(temp.isValid());
}

// Writes one file in a folder and one at the root, encrypted when password is not empty. Each call
// writes the same name again; the result is an empty string if writing fails.
QString TestWindowKeys::site(const QString &password)
{
    testwriter::Options options;
    options.password = password;
    ArchiveWriter writer(options);
    writer.addMetadata();
    writer.addFile("wp-content", "database.sql", Sql);
    writer.addFile("", "index.php", Php);
    const QString archive = path(password.isEmpty() ? "site.wpress" : "locked.wpress");
    return writer.writeTo(archive) ? archive : QString();
}

void TestWindowKeys::tabFollowsTheScreenAndTheTreeHasFirstFocus()
{
    Window w;
    ModalAnswerer answerer;
    QVERIFY(w.showActive());
    QVERIFY(w.load(site()));
    // Nothing has set the focus by hand, so loading alone must have left it on the tree.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.tree));

    // After an extraction with a line in its log, everything shows: the log, Open folder.
    testwriter::Options bzip2;
    bzip2.compression = testwriter::Compression::Bzip2;
    ArchiveWriter writer(bzip2);
    // The JSON is cut short on purpose: options that cannot be read put a line in the log without
    // raising a box, and that line brings the log panel into the Tab order.
    writer.addMetadata("package.json", "{\"Compression\":");
    writer.addFile("", "index.php", Php);
    QVERIFY(writer.writeTo(path("logged.wpress")));
    QVERIFY(w.load(path("logged.wpress")));
    QVERIFY(QDir().mkpath(path("tab-out")));
    w.window.extractToPath(path("tab-out"));
    QVERIFY(waitForRun(w.window));
    QVERIFY(answerer.seen.isEmpty());
    auto *log = w.window.findChild<QTextEdit *>("logTextEdit");
    QVERIFY(log->isVisible());
    QVERIFY(w.window.findChild<QPushButton *>("openFolderButton")->isVisible());

    w.filter->setFocus();
    QVector<QWidget *> visited{QApplication::focusWidget()};
    // Nine stops close the circle on the ninth Tab. The bound of 20 turns a circle that never
    // closes into a failed comparison instead of an endless loop.
    for (int i = 0; i < 20; ++i) {
        // The key goes to whatever has the focus now, so the log must pass Tab on: if it took the
        // key as text, it would be visited again and again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == visited.first())
            break;
        visited << QApplication::focusWidget();
    }
    QStringList names;
    for (QWidget *widget : visited)
        names << widget->objectName();
    QCOMPARE(names,
             QStringList({"contentsFilter", "contentsTree", "logToggle", "logTextEdit",
                          "openBackupButton", "clearButton", "openFolderButton", "testButton",
                          "extractBackupButton"})); // an extracted archive extracts again
    // Compares neighbours only; the step from the last widget back to the first goes up the screen
    // and is left out. Both rectangles are mapped to the window because the widgets have different
    // parents.
    for (int i = 1; i < visited.size(); ++i) {
        const QRect before(visited[i - 1]->mapTo(&w.window, QPoint()), visited[i - 1]->size());
        const QRect after(visited[i]->mapTo(&w.window, QPoint()), visited[i]->size());
        QVERIFY2(readsAfter(before, after), qPrintable(names[i]));
    }
}

void TestWindowKeys::everyButtonHasAMnemonicOfItsOwn()
{
    Window w;
    QHash<QChar, QString> taken;
    for (QAction *menu : w.window.menuBar()->actions())
        taken.insert(mnemonic(menu->text()), menu->text());
    // A null key would mean a menu title without a mnemonic.
    QVERIFY(!taken.contains(QChar()));
    for (QAbstractButton *button : w.window.findChildren<QAbstractButton *>()) {
        if (qobject_cast<QLineEdit *>(button->parentWidget()) ||
            qobject_cast<QMenuBar *>(button->parentWidget()))
            continue; // a field's own clear button, the menu bar's overflow
        const QChar key = mnemonic(button->text());
        QVERIFY2(!key.isNull(), qPrintable(button->objectName()));
        QVERIFY2(!taken.contains(key),
                 qPrintable(button->text() + " clashes with " + taken.value(key)));
        taken.insert(key, button->text());
    }
    // Keeps the loop from passing with few or no buttons found; the count takes in the menus too.
    QVERIFY(taken.size() >= 9);
}

void TestWindowKeys::ctrlFGoesToTheFilter()
{
    Window w;
    QVERIFY(w.showActive());
    QVERIFY(w.load(site()));
    // Old text shows whether Ctrl+F selects what is there: without that, typing would give
    // "oldindex" or the like.
    w.filter->setText("old");
    w.tree->setFocus();
    // Sent to the window rather than the filter, so that only the shortcut can move the focus.
    QTest::keyClick(&w.window, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.filter));
    // Typing replaces what was there.
    QTest::keyClicks(w.filter, "index");
    QCOMPARE(w.filter->text(), QString("index"));
}

void TestWindowKeys::enterOpensAFile_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("a plain archive") << QString();
    QTest::newRow("an encrypted one asks for its password first") << "secret";
}

void TestWindowKeys::enterOpensAFile()
{
    QFETCH(QString, password);

    // Declared outside the block because it is checked after the window has been destroyed.
    QString tempFolder;
    {
        Window w;
        // Types the password and presses OK in the password dialog; another modal is closed and
        // still counts in seen, failing the size checks below.
        ModalAnswerer answerer([password](QWidget *modal) {
            if (QString(modal->metaObject()->className()) != "PasswordDialog") {
                ModalAnswerer::closeDefault(modal);
                return;
            }
            QTest::keyClicks(modal->findChild<QLineEdit *>(), password);
            for (QPushButton *button : modal->findChildren<QPushButton *>()) {
                if (button->text() == "OK")
                    button->click();
            }
        });
        QVERIFY(w.showActive());
        QVERIFY(w.load(site(password)));
        // Enter on a folder opens nothing.
        w.tree->setCurrentIndex(rowAt(w.tree->model(), "wp-content"));
        QTest::keyClick(w.tree, Qt::Key_Return);
        // Checked with no wait, so a run started by Enter would show here; the count of one opened
        // file further down would catch it as well.
        QVERIFY(!w.window.isRunning());

        w.tree->expandAll();
        w.tree->setCurrentIndex(rowAt(w.tree->model(), "wp-content/database.sql"));
        QTest::keyClick(w.tree, Qt::Key_Return);
        QVERIFY(waitForRun(w.window));
        QCOMPARE(answerer.seen.size(), password.isEmpty() ? 0 : 1);
        QCOMPARE(w.opened.size(), 1);
        const QUrl file = w.opened.first();
        QVERIFY(file.isLocalFile());
        QVERIFY(file.toLocalFile().startsWith(QDir::tempPath() + "/kestrune-open-"));
        QVERIFY(file.toLocalFile().endsWith("/wp-content/database.sql"));
        QCOMPARE(contentOf(file), Sql);
        // Only that file was extracted.
        QVERIFY(!QFileInfo::exists(QFileInfo(file.toLocalFile()).dir().filePath("../index.php")));
        // Keeps the first three parts, the empty one before the leading slash included:
        // "/tmp/kestrune-open-X/1/site/index.php" gives "/tmp/kestrune-open-X".
        tempFolder = file.toLocalFile().section('/', 0, 2);

        // Opened again: a folder of its own, no clash with the first.
        QTest::keyClick(w.tree, Qt::Key_Return);
        QVERIFY(waitForRun(w.window));
        QCOMPARE(w.opened.size(), 2);
        QVERIFY(w.opened[1] != w.opened[0]);
        QCOMPARE(contentOf(w.opened[1]), Sql);
        QCOMPARE(answerer.seen.size(), password.isEmpty() ? 0 : 1); // the password is kept
    }
    // The temporary folder goes with the window.
    QVERIFY(tempFolder.startsWith(QDir::tempPath() + "/kestrune-open-"));
    QVERIFY(!QFileInfo::exists(tempFolder));
}

void TestWindowKeys::aPathThatStepsOutIsNotOpened()
{
    // A file outside the temporary folder that a stored path climbing out of it would name.
    QTemporaryFile outside(QDir::tempPath() + "/kestrune-outside-XXXXXX.txt");
    QVERIFY(outside.open());
    outside.write("not from the archive");
    outside.flush();
    // The entry takes the outside file's own name, so that climbing three levels would land
    // exactly on that file.
    const QByteArray name = QFileInfo(outside.fileName()).fileName().toUtf8();
    ArchiveWriter writer;
    writer.addMetadata();
    // From <temporary>/kestrune-open-X/1/site: three levels up is the temporary folder.
    writer.addFile("../../..", name, "from the archive");
    QVERIFY(writer.writeTo(path("climbing.wpress")));

    Window w;
    ModalAnswerer answerer;
    QVERIFY(w.showActive());
    QVERIFY(w.load(path("climbing.wpress")));
    w.tree->expandAll();
    const QModelIndex row = rowAt(w.tree->model(), "../../../" + QString::fromUtf8(name));
    QVERIFY(row.isValid());
    w.tree->setCurrentIndex(row);
    QTest::keyClick(w.tree, Qt::Key_Return);
    QVERIFY(waitForRun(w.window));
    // Refusal has three signs: nothing handed to the opener, one error box, and the outside file's
    // bytes unchanged.
    QVERIFY(w.opened.isEmpty());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QString("Unable to open file"));
    outside.seek(0);
    QCOMPARE(outside.readAll(), QByteArray("not from the archive"));
}

void TestWindowKeys::theTreeMenu_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("actions");

    QTest::newRow("on a file") << "index.php"
                               << QStringList{"Extract selected...", "Open", "Copy path"};
    QTest::newRow("on a folder, nothing to open")
        << "wp-content" << QStringList{"Extract selected...", "Open (disabled)", "Copy path"};
}

void TestWindowKeys::theTreeMenu()
{
    QFETCH(QString, row);
    QFETCH(QStringList, actions);

    Window w;
    ModalAnswerer answerer;
    QVERIFY(w.showActive());
    QVERIFY(w.load(site()));
    QPointer<QMenu> menu = openMenuAt(w.tree, rowAt(w.tree->model(), row));
    QVERIFY(menu);
    QCOMPARE(actionTexts(menu), actions);

    // "Open" on a file opens it as Enter does.
    QAction *open = menu->actions().at(1);
    const bool opens = open->isEnabled();
    // As a click does: the menu closes first.
    menu->close();
    // Triggering a disabled action does nothing, so on the folder row there is no run and opened
    // stays empty.
    open->trigger();
    QVERIFY(waitForRun(w.window));
    QCOMPARE(w.opened.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(contentOf(w.opened.first()), Php);
    QVERIFY(answerer.seen.isEmpty());
}

void TestWindowKeys::theMenuCopiesAndExtractsTheSelection()
{
    Window w;
    ModalAnswerer answerer; // rejects the folder dialog
    QVERIFY(w.showActive());
    QVERIFY(w.load(site()));
    w.tree->expandAll();
    QVERIFY(select(w.tree, {"wp-content/database.sql", "index.php"}));
    QPointer<QMenu> menu = openMenuAt(w.tree, rowAt(w.tree->model(), "index.php"));
    QVERIFY(menu);
    // The menu's row joins the selection rather than replace it when it is in it.
    QVERIFY(select(w.tree, {"wp-content/database.sql", "index.php"}));
    QAction *copy = menu->actions().at(2);
    menu->close();
    copy->trigger();
    // The lines are not in the order given to select(), which named the database first.
    QCOMPARE(QApplication::clipboard()->text(), QString("index.php\nwp-content/database.sql"));

    // "Extract selected..." asks for the folder, as the Extract button does.
    menu = openMenuAt(w.tree, rowAt(w.tree->model(), "index.php"));
    QVERIFY(menu);
    QAction *extract = menu->actions().at(0);
    menu->close();
    extract->trigger();
    // No wait here: the dialog has to open and be rejected before trigger() returns.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QString("Select extract to folder"));
}

void TestWindowKeys::theFolderDialogSaysWhereTheFilesGo()
{
    QVERIFY(QDir().mkpath(path("out")));
    Window w;
    QStringList lines;
    // Runs while extractTo() is held in the folder dialog, and rejects it at the end so that the
    // call can return without extracting.
    ModalAnswerer answerer([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        auto *line = dialog->findChild<QLabel *>("destinationLine");
        QVERIFY(line);
        QVERIFY(line->isVisible());
        lines << line->text();
        // A folder picked in the list, which fills in the name field, is where they go. Typed
        // into the field: selectFile() leaves it alone while it has the focus.
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        // This field belongs to Qt's own file dialog, so the test needs that dialog and not the
        // platform's native one.
        QVERIFY(name);
        name->setText(path("out"));
        // Read straight after setText(), so the line must follow the field at once, not on a later
        // event.
        lines << line->text();
        dialog->reject();
    });
    QVERIFY(w.load(site()));
    w.window.extractTo();
    QCOMPARE(answerer.seen.size(), 1);
    // The first line is the folder first proposed, the one holding the archive; the second is the
    // folder typed in. Both end in "site", the name of site.wpress without its suffix.
    QCOMPARE(lines, QStringList({"Extracts into " + temp.path() + "/site",
                                 "Extracts into " + path("out") + "/site"}));
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestWindowKeys)
#include "tst_windowkeys.moc"
