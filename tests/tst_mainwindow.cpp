// The main window: its widget tree, its states and the small slots that move between them.

#include "tests/support/archivewriter.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/windowprobes.h"
#include "ui/dropoverlay.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Looks through the whole tree below the window, not just its direct children, and needs both the
// type and the object name to match. A miss gives null and a warning that names the type and the
// name, so that a crash or failed check further on can be traced to a renamed widget.
template <typename T> T *child(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// Whether the zone shows this text (empty: the drop prompt), by comparing it with a zone of the
// same size drawn with that text.
bool zoneShows(DropOverlay *zone, const QString &text)
{
    // The grab comes first because rendering a widget also settles its pending layout: the size
    // read from the zone below is then the one it was drawn at. Both images are brought to one
    // pixel format, as QImage compares unlike formats as different.
    const QImage shown = zone->grab().toImage().convertToFormat(QImage::Format_RGB32);
    DropOverlay reference;
    // The reference has no parent to inherit a font from, so it is given the zone's own.
    reference.setFont(zone->font());
    reference.resize(zone->size()); // as laid out by the grab
    // The text is the one property taken from the caller; the others set here are copied from the
    // zone. A difference therefore points to the text, and a wrong detail, size text or compact
    // state goes unnoticed by this comparison.
    reference.setText(text);
    reference.setDetail(zone->detail()); // what kind of archive it is: pinned where it matters
    reference.setSizeText(zone->sizeText());
    reference.setCompact(zone->isCompact()); // a compact bar once an archive is loaded
    return shown == reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The named widgets of one window, looked up once. The window owns them and this holds plain
// pointers, so it must not be used after the window is gone, while a temporary one is fine for a
// single check.
struct Controls
{
    explicit Controls(QWidget &window)
        : dropZone(child<DropOverlay>(window, "dropZone")),
          openBackupButton(child<QPushButton>(window, "openBackupButton")),
          clearButton(child<QPushButton>(window, "clearButton")),
          extractBackupButton(child<QPushButton>(window, "extractBackupButton")),
          testButton(child<QPushButton>(window, "testButton")),
          progressBar(child<QProgressBar>(window, "progressBar")),
          logTextEdit(child<QTextEdit>(window, "logTextEdit")),
          contentsView(child<QWidget>(window, "contentsView")),
          openFolderButton(child<QPushButton>(window, "openFolderButton"))
    {
    }

    // The window's state as the user sees it: drop zone text, then which controls show or act.
    bool showsEmpty() const
    {
        // Uses isHidden() rather than !isVisible(): it tells whether the widget itself was hidden,
        // whatever its window does. Several tests never show their window, and there isVisible()
        // would be false for every control.
        return zoneShows(dropZone, QString()) && openBackupButton->isEnabled() &&
               clearButton->isHidden() && !extractBackupButton->isEnabled() &&
               !testButton->isEnabled() && progressBar->isHidden() && logTextEdit->isHidden() &&
               contentsView->isHidden() && openFolderButton->isHidden();
    }
    bool showsLoaded(const QString &name) const
    {
        // The progress bar and the log are left out on purpose: they may be showing or not while
        // an archive is loaded, and clearingReturnsToEmpty() shows both by hand before it calls
        // this.
        return zoneShows(dropZone, name) && openBackupButton->isEnabled() &&
               !clearButton->isHidden() && extractBackupButton->isEnabled() &&
               testButton->isEnabled() && !contentsView->isHidden() && openFolderButton->isHidden();
    }

    // Members are initialised in the order they are declared here, which the constructor's list
    // follows.
    DropOverlay *dropZone;
    QPushButton *openBackupButton;
    QPushButton *clearButton;
    QPushButton *extractBackupButton;
    QPushButton *testButton;
    QProgressBar *progressBar;
    QTextEdit *logTextEdit;
    QWidget *contentsView;
    QPushButton *openFolderButton;
};

// Comparing two QSizePolicy values takes in the stretch factors as well as the two policies, so
// the expected value has to carry all four.
QSizePolicy policy(QSizePolicy::Policy h, QSizePolicy::Policy v, int hStretch, int vStretch)
{
    QSizePolicy p(h, v);
    p.setHorizontalStretch(hStretch);
    p.setVerticalStretch(vStretch);
    return p;
}
} // namespace

// Qt Test runs the private slots in the order they are declared. One whose name ends in _data is
// not a test of its own: it fills the table for the slot of the same name, which then runs once
// per row.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test before each test function and again before each row of a table, so that no
    // row sees files left by another.
    void init();
    void slotsInTheirOrder();
    void widgetTree();
    void menu();
    void startsEmpty();
    void loadsAReadableEntry_data();
    void loadsAReadableEntry();
    void warnsAboutAnUnreadablePath_data();
    void warnsAboutAnUnreadablePath();
    void aDropLoadsTheArchive();
    void clearingReturnsToEmpty_data();
    void clearingReturnsToEmpty();
    void openDialog_data();
    void openDialog();
    void theOpenDialogLoadsTheChosenArchive();
    void extractProgress_data();
    void extractProgress();
    void streamOfUnknownSizeKeepsTheBarBusy();
    void exitClosesTheWindow_data();
    void exitClosesTheWindow();
    void aboutNamesTheVersionLicenceAndAddress();

private:
    // Replacing the folder deletes the previous one along with its files.
    QScopedPointer<QTemporaryDir> temp;
    QString archive; // an existing, readable file
};

void TestMainWindow::init()
{
    temp.reset(new QTemporaryDir);
    QVERIFY(temp->isValid());
    // Two dots in the name, so that a display that cut it at the first dot ("site") or dropped the
    // extension ("site.2024") would not pass for the full name.
    archive = temp->path() + "/site.2024.wpress";
    // Loading checks the archive: a small one that passes.
    QVERIFY(testwriter::ArchiveWriter().addMetadata().addFile("", "a.txt", "a").writeTo(archive));
}

void TestMainWindow::slotsInTheirOrder()
{
    // The static meta-object is enough here, so no window is built.
    const QMetaObject &meta = MainWindow::staticMetaObject;
    QCOMPARE(meta.className(), "MainWindow");
    QCOMPARE(meta.superClass(), &QMainWindow::staticMetaObject);
    const QStringList expected = {
        "openBackup()", "openBackupFile(QString)", "setPassword(QString)",  "clearFile()",
        "extractTo()",  "extractToPath(QString)",  "extractProgress(float)"};
    // methodOffset() is the index of the first method MainWindow declares itself, so the
    // difference leaves out what QMainWindow and its bases bring. Signals and invokable methods
    // count too: adding one, or moving a slot, means changing the list above.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        // The signature is in Qt's normalised form, without spaces and with a const reference
        // written as the plain type: a const QString & parameter reads as QString.
        QCOMPARE(QString(method.methodSignature()), expected[i]);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Public);
    }
    // Equal when the class adds no property of its own to the inherited ones.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
}

void TestMainWindow::widgetTree()
{
    MainWindow window;
    QCOMPARE(window.objectName(), QString("MainWindow"));
    QCOMPARE(window.windowTitle(), QString("Extract WPRESS"));
    // Read before any show(), so this is the size the window gives itself when it is built.
    QCOMPARE(window.size(), QSize(500, 300));

    auto *central = child<QWidget>(window, "centralWidget");
    QVERIFY(central);
    QCOMPARE(window.centralWidget(), central);
    QCOMPARE(central->sizePolicy(), policy(QSizePolicy::Expanding, QSizePolicy::Expanding, 0, 0));

    auto *vertical = qobject_cast<QVBoxLayout *>(central->layout());
    QVERIFY(vertical);
    QCOMPARE(vertical->objectName(), QString("verticalLayout"));
    QCOMPARE(vertical->spacing(), 6);
    QCOMPARE(vertical->contentsMargins(), QMargins(11, 11, 11, 11));

    Controls c(window);
    auto *buttons = window.findChild<QHBoxLayout *>("layoutButtons");
    QVERIFY(buttons);
    QCOMPARE(buttons->spacing(), 6);
    // Six items, each checked by its index below. A new row in the window shifts those after it,
    // and the loop over the stretches has to grow with it.
    QCOMPARE(vertical->count(), 6);
    QCOMPARE(vertical->itemAt(0)->widget(), c.dropZone);
    // Above the contents, shown when loading found something to say.
    QWidget *warningBar = vertical->itemAt(1)->widget();
    QVERIFY(warningBar);
    QCOMPARE(warningBar->objectName(), QString("warningBar"));
    QVERIFY(warningBar->isHidden());
    // Under the drop zone, shown once an archive is loaded: the contents, and the log below them
    // on the other side of a handle; it takes most of the spare height.
    auto *split = qobject_cast<QSplitter *>(vertical->itemAt(2)->widget());
    QVERIFY(split);
    QCOMPARE(split->objectName(), QString("contentsSplitter"));
    QCOMPARE(split->orientation(), Qt::Vertical);
    QCOMPARE(split->count(), 2);
    QCOMPARE(split->widget(0), c.contentsView);
    QWidget *logPanel = split->widget(1);
    QCOMPARE(logPanel->objectName(), QString("logPanel"));
    QCOMPARE(c.logTextEdit->parentWidget(), logPanel);
    // It is the splitter itself that is hidden, not just the two panes in it, so that no empty
    // area or handle takes room under the drop zone.
    QVERIFY(split->isHidden()); // nothing in it shows yet
    QCOMPARE(vertical->itemAt(3)->widget(), c.progressBar);
    // Under the bar while a run goes.
    QWidget *details = vertical->itemAt(4)->widget();
    QVERIFY(details);
    QCOMPARE(details->objectName(), QString("progressDetails"));
    QVERIFY(details->isHidden());
    // Last, so that nothing that appears above them moves the buttons.
    QCOMPARE(vertical->itemAt(5)->layout(), buttons);
    // With no stretch set in the layout, the spare height is shared out by the stretch in each
    // widget's own size policy. That is why the splitter and the drop zone are compared through
    // their policies just below.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(vertical->stretch(i), 0);
    QCOMPARE(c.contentsView->metaObject()->className(), "ContentsView");
    QVERIFY(c.contentsView->isHidden());
    QVERIFY(split->sizePolicy().verticalStretch() > c.dropZone->sizePolicy().verticalStretch());

    QCOMPARE(c.dropZone->metaObject()->className(), "DropOverlay");
    QCOMPARE(c.dropZone->parentWidget(), central);
    QCOMPARE(c.dropZone->sizePolicy(),
             policy(QSizePolicy::Expanding, QSizePolicy::Expanding, 0, 1));
    QCOMPARE(c.dropZone->minimumSize(), QSize(0, 140));

    // Seven items: two buttons at the left, the spacer, then four buttons at the right. The two
    // hidden ones come right after the spacer, so when they appear the spacer shrinks and the last
    // two stay where they are.
    QCOMPARE(buttons->count(), 7);
    QCOMPARE(buttons->itemAt(0)->widget(), c.openBackupButton);
    QCOMPARE(buttons->itemAt(1)->widget(), c.clearButton);
    QSpacerItem *spacer = buttons->itemAt(2)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(40, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    // Between the spacer and the buttons that stay: shown after a successful run, then while a
    // run goes, so that Test and Extract keep their place at the right edge.
    auto *openFolder = qobject_cast<QPushButton *>(buttons->itemAt(3)->widget());
    QVERIFY(openFolder);
    QCOMPARE(openFolder->objectName(), QString("openFolderButton"));
    QCOMPARE(openFolder->text(), QString("Open fol&der"));
    QVERIFY(openFolder->isHidden());
    auto *cancel = qobject_cast<QPushButton *>(buttons->itemAt(4)->widget());
    QVERIFY(cancel);
    QCOMPARE(cancel->objectName(), QString("cancelButton"));
    // Its mnemonic is its own shortcut; Esc presses it through the window's.
    QCOMPARE(cancel->text(), QString("C&ancel"));
    QCOMPARE(cancel->shortcut(), QKeySequence(Qt::ALT + Qt::Key_A));
    QVERIFY(cancel->isHidden());
    QCOMPARE(buttons->itemAt(5)->widget(), c.testButton);
    QCOMPARE(buttons->itemAt(6)->widget(), c.extractBackupButton);

    // The texts carry their mnemonics, so moving an ampersand fails here as well. The fixed
    // policies checked with them keep the buttons at their natural size when the window is
    // resized.
    const QList<QPair<QPushButton *, QString>> texts = {{c.openBackupButton, "&Open backup..."},
                                                        {c.clearButton, "&Clear"},
                                                        {c.testButton, "&Test"},
                                                        {c.extractBackupButton, "&Extract to..."}};
    for (const auto &button : texts) {
        QCOMPARE(button.first->text(), button.second);
        QCOMPARE(button.first->parentWidget(), central);
        QCOMPARE(button.first->sizePolicy(), policy(QSizePolicy::Fixed, QSizePolicy::Fixed, 0, 0));
    }

    QCOMPARE(c.progressBar->parentWidget(), central);
    QVERIFY(c.progressBar->isEnabled());
    QCOMPARE(c.progressBar->value(), 0);
    QVERIFY(c.progressBar->isTextVisible());
    // The range that extractProgress() relies on: QProgressBar ignores a value outside it.
    QCOMPARE(c.progressBar->minimum(), 0);
    QCOMPARE(c.progressBar->maximum(), 100);

    QVERIFY(c.logTextEdit->isReadOnly());
}

void TestMainWindow::menu()
{
    MainWindow window;
    auto *bar = child<QMenuBar>(window, "menuBar");
    auto *file = child<QMenu>(window, "menu_File");
    QVERIFY(bar && file);
    QCOMPARE(window.menuBar(), bar);
    QCOMPARE(bar->geometry(), QRect(0, 0, 500, 22));
    QCOMPARE(file->parentWidget(), bar);
    QCOMPARE(file->title(), QString("&File"));
    auto *help = child<QMenu>(window, "menu_Help");
    QVERIFY(help);
    QCOMPARE(help->title(), QString("&Help"));
    // A menu appears in the bar as its menuAction(), so this pins both the two menus and their
    // order.
    QCOMPARE(bar->actions(), QList<QAction *>({file->menuAction(), help->menuAction()}));

    auto *open = child<QAction>(window, "actionOpenBackup");
    auto *clear = child<QAction>(window, "actionClearFile");
    auto *test = child<QAction>(window, "actionTest");
    auto *exit = child<QAction>(window, "actionE_xit");
    auto *about = child<QAction>(window, "actionAbout");
    QVERIFY(open && clear && test && exit && about);
    const QList<QAction *> items = file->actions();
    // The separator counts as an action, hence six for five commands.
    QCOMPARE(items.size(), 6);
    QCOMPARE(items[0], open);
    QCOMPARE(items[1], clear);
    QCOMPARE(items[2], test);
    // Into an existing folder, as Test needs an archive loaded.
    QAction *restore = items[3];
    QCOMPARE(restore->objectName(), QString("actionRestore"));
    QCOMPARE(restore->text(), QString("Restore &into a folder..."));
    QVERIFY(!restore->isEnabled());
    QVERIFY(items[4]->isSeparator());
    QCOMPARE(items[5], exit);
    QCOMPARE(help->actions(), QList<QAction *>({about}));
    for (QAction *action : {open, clear, test, exit, about})
        QCOMPARE(action->parent(), &window);
    // Testing needs an archive loaded.
    QCOMPARE(test->text(), QString("&Test backup"));
    QCOMPARE(test->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_T));
    QVERIFY(!test->isEnabled());
    // Nothing is waited for after this call: the two actions have to be enabled by the time it
    // returns.
    window.openBackupFile(archive);
    QVERIFY(test->isEnabled());
    QVERIFY(restore->isEnabled());
    QCOMPARE(about->text(), QString("&About Kestrune"));

    QCOMPARE(open->text(), QString("&Open backup"));
    // Alt+O is the button's mnemonic; the action takes the standard Open keys, so that neither
    // shortcut is ambiguous.
    QCOMPARE(open->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(clear->text(), QString("&Clear file"));
    QVERIFY(clear->shortcut().isEmpty());
    QCOMPARE(exit->text(), QString("E&xit"));
    QCOMPARE(exit->shortcut(), QKeySequence(Qt::ALT + Qt::Key_F4));
}

void TestMainWindow::startsEmpty()
{
    MainWindow window;
    window.show();
    // Only a window that has really been shown can pass the isVisible() checks below, which need
    // each parent visible too. They add what showsEmpty() cannot tell, as it looks only at the
    // hidden flags.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Controls(window).showsEmpty());
    QVERIFY(Controls(window).dropZone->isVisible());
    QVERIFY(Controls(window).openBackupButton->isVisible());
    QVERIFY(Controls(window).extractBackupButton->isVisible());
}

void TestMainWindow::loadsAReadableEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a file shows its name with the extension") << "site.2024.wpress"
                                                              << "site.2024.wpress";
}

void TestMainWindow::loadsAReadableEntry()
{
    QFETCH(QString, entry);
    QFETCH(QString, shown);

    MainWindow window;
    // In place before the file is opened, so that a box raised on the way is noted and answered.
    // The empty list afterwards shows that loading raised none.
    ModalAnswerer answerer;
    window.openBackupFile(temp->path() + "/" + entry);
    QVERIFY(answerer.seen.isEmpty());
    QVERIFY(Controls(window).showsLoaded(shown));
}

void TestMainWindow::warnsAboutAnUnreadablePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("a path that does not exist") << "/nonexistent/site.wpress";
    // Here the message is expected to end right after its colon and space, with no path.
    QTest::newRow("an empty path") << "";
}

void TestMainWindow::warnsAboutAnUnreadablePath()
{
    QFETCH(QString, path);

    MainWindow window;
    ModalAnswerer answerer;
    Controls c(window);
    // Empty, then with an archive loaded: neither display changes.
    window.openBackupFile(path);
    QVERIFY(c.showsEmpty());
    window.openBackupFile(archive);
    window.openBackupFile(path);
    // The refused path must not unload the archive, nor put its own name in the drop zone.
    QVERIFY(c.showsLoaded("site.2024.wpress"));

    // One box for each refused path; the good archive opened between them adds none.
    QCOMPARE(answerer.seen.size(), 2);
    for (const ModalSeen &box : answerer.seen) {
        QCOMPARE(box.className, QString("QMessageBox"));
        QVERIFY(box.warning);
        QCOMPARE(box.title, QString("Unable to open file"));
        QCOMPARE(box.text, "Unable to open file: " + path);
        QCOMPARE(box.buttons, 1);
    }
}

void TestMainWindow::aDropLoadsTheArchive()
{
    MainWindow window;
    Controls c(window);
    // The events keep only a pointer to this data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(archive)});
    // Qt delivers a drop to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the drag has been taken by the time the drop is
    // sent.
    QApplication::sendEvent(c.dropZone, &enter);
    QDropEvent drop(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.dropZone, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(c.showsLoaded("site.2024.wpress"));
}

void TestMainWindow::clearingReturnsToEmpty_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("the Clear button") << "clearButton";
    QTest::newRow("the Clear file action") << "actionClearFile";
}

void TestMainWindow::clearingReturnsToEmpty()
{
    QFETCH(QString, control);

    MainWindow window;
    Controls c(window);
    // The row gives only an object name. Looked up as a button, the name of the action finds
    // nothing, and the call falls through to the action.
    auto trigger = [&] {
        if (auto *button = window.findChild<QPushButton *>(control))
            button->click();
        else
            window.findChild<QAction *>(control)->trigger();
    };
    window.show();
    // The Clear button is hidden at this point, but click() still acts on a hidden button; only a
    // disabled one ignores it.
    trigger(); // in the Empty state: nothing to see
    QVERIFY(c.showsEmpty());

    window.openBackupFile(archive);
    // Shown by hand in place of a run. Otherwise both would still be hidden from the start, and
    // the last check would not prove that clearing hides them.
    c.progressBar->show();
    c.logTextEdit->show();
    c.logTextEdit->setPlainText("a line of an earlier run");
    QVERIFY(c.showsLoaded("site.2024.wpress"));
    trigger();
    QVERIFY(c.showsEmpty());
    // The lines stay until the next run erases them.
    QCOMPARE(c.logTextEdit->toPlainText(), QString("a line of an earlier run"));
}

// The first three rows name the object to act on; the others are keywords that openDialog() turns
// into key presses.
void TestMainWindow::openDialog_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("the Open backup button") << "openBackupButton";
    QTest::newRow("the Open backup action") << "actionOpenBackup";
    QTest::newRow("a left click on the drop zone") << "dropZone";
    QTest::newRow("Alt+O, the button's mnemonic") << "alt+o";
    QTest::newRow("Ctrl+O, the action's shortcut") << "ctrl+o";
    QTest::newRow("O in the open File menu") << "menu";
}

void TestMainWindow::openDialog()
{
    QFETCH(QString, trigger);

    MainWindow window;
    Controls c(window);
    window.show();
    window.openBackupFile(archive);

    QString filter;
    // The filter has to be read while the dialog is open. Whatever modal comes up is then closed,
    // since the call that opened it does not return until it is.
    ModalAnswerer answerer([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            filter = dialog->nameFilters().join(";;");
        ModalAnswerer::closeDefault(modal); // cancel
    });
    // Qt gives shortcuts and mnemonics only to the active window, so the keyboard rows wait for
    // that; the others act on the widget directly.
    if (trigger == "alt+o" || trigger == "ctrl+o" || trigger == "menu") {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    if (trigger == "alt+o") {
        QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
    } else if (trigger == "ctrl+o") {
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    } else if (trigger == "menu") {
        auto *menu = window.findChild<QMenu *>("menu_File");
        QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
        // The second key goes to the menu itself, where a bare O picks the item with that
        // mnemonic, so the menu must be open first.
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_O);
    } else if (trigger == "openBackupButton")
        c.openBackupButton->click();
    else if (trigger == "actionOpenBackup")
        window.findChild<QAction *>("actionOpenBackup")->trigger();
    else
        QTest::mousePress(c.dropZone, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));

    // A mnemonic presses its button with a short animation, so the dialog may come a little later;
    // it must come exactly once.
    QTRY_COMPARE(answerer.seen.size(), 1);
    // The check above stops waiting as soon as one dialog has been seen. Letting events run a
    // little longer gives a second one, from a trigger connected twice for instance, the time to
    // show up.
    QTest::qWait(300);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().className, QString("QFileDialog"));
    QCOMPARE(answerer.seen.first().title, QString("Open a backup"));
    QCOMPARE(filter, QString("WordPress backup (*.wpress)"));
    // Cancelled: the loaded archive stays loaded.
    QVERIFY(c.showsLoaded("site.2024.wpress"));
}

void TestMainWindow::theOpenDialogLoadsTheChosenArchive()
{
    MainWindow window;
    Controls c(window);
    ModalAnswerer answerer([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // Inside the lambda this returns from the lambda only, though the failure still counts
        // against the test.
        QVERIFY(dialog);
        // As once the platform has activated the dialog: its name field has the focus.
        QApplication::setActiveWindow(dialog);
        ModalAnswerer::acceptFile(dialog, archive);
    });
    // Returns only once the dialog has been answered, so the results can be checked without
    // waiting.
    window.openBackup();
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(c.showsLoaded("site.2024.wpress"));
}

void TestMainWindow::extractProgress_data()
{
    QTest::addColumn<float>("percent");
    QTest::addColumn<int>("shown");

    // The bar starts from 42 in every row.
    QTest::newRow("0 shows 0") << 0.0f << 0;
    // Tells truncation from rounding, which would give 100.
    QTest::newRow("99.99 is truncated to 99") << 99.99f << 99;
    QTest::newRow("100 shows 100") << 100.0f << 100;
    // Outside the bar's range of 0 to 100, so the 42 set beforehand stays.
    QTest::newRow("150 leaves the bar as it was") << 150.0f << 42;
    QTest::newRow("-1 leaves the bar as it was") << -1.0f << 42;
    // Looks negative, yet is accepted: the fraction is cut off before the range matters, so -0.5
    // becomes 0, while -1 stays -1 and is turned away.
    QTest::newRow("-0.5 is truncated toward zero to 0") << -0.5f << 0;
    // C++ leaves the conversion of an infinite float to int undefined, so this row cannot be
    // explained by truncation like those above.
    QTest::newRow("infinity leaves the bar as it was")
        << std::numeric_limits<float>::infinity() << 42;
}

void TestMainWindow::extractProgress()
{
    QFETCH(float, percent);
    QFETCH(int, shown);

    MainWindow window;
    // The temporary Controls is gone after this line, but the bar belongs to the window and stays
    // valid.
    QProgressBar *bar = Controls(window).progressBar;
    QVERIFY(bar);
    // A start that is neither end of the range, so that a bar left alone can be told from one set
    // to 0 or 100.
    window.extractProgress(42.9f);
    QCOMPARE(bar->value(), 42);
    window.extractProgress(percent);
    QCOMPARE(bar->value(), shown);
}

// While the size of a stream is unknown the bar is busy and the facts say how much was read; the
// first percentage, once the size is known, makes it measure again.
void TestMainWindow::streamOfUnknownSizeKeepsTheBarBusy()
{
    MainWindow window;
    QProgressBar *bar = Controls(window).progressBar;
    auto *facts = window.findChild<QLabel *>(QStringLiteral("progressFacts"));
    QVERIFY(bar && facts);
    ProgressFacts stream;
    stream.done = 3000000;
    // A negative total stands for a size not known yet.
    stream.total = -1;
    stream.bytesPerSecond = 2500000;
    window.showProgressFacts(stream);
    QCOMPARE(bar->minimum(), 0);
    // Minimum and maximum both at 0 is how QProgressBar is told to show a busy indicator instead
    // of a percentage.
    QCOMPARE(bar->maximum(), 0);
    // Units are decimal: 3000000 bytes read as 3.0 MB, where dividing by 1048576 would give 2.9.
    QCOMPARE(facts->text(), QStringLiteral("3.0 MB read, 2.5 MB/s"));

    // The percentage comes before the facts, with the bar still in its busy range of 0 to 0. The
    // checks below need the range back at 100 and the value in it.
    window.extractProgress(100.0f);
    ProgressFacts whole = stream;
    whole.total = whole.done;
    window.showProgressFacts(whole);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 100);
    QCOMPARE(facts->text(), QStringLiteral("3.0 MB of 3.0 MB, 2.5 MB/s"));
}

void TestMainWindow::exitClosesTheWindow_data()
{
    QTest::addColumn<bool>("byShortcut");
    QTest::newRow("the Exit action") << false;
    QTest::newRow("Alt+F4") << true;
}

void TestMainWindow::exitClosesTheWindow()
{
    QFETCH(bool, byShortcut);

    MainWindow window;
    window.show();
    // Needed for the Alt+F4 row, as a shortcut reaches only the active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The key is sent inside the application, so it is the action's shortcut that is tested and
    // not the desktop's own handling of Alt+F4.
    if (byShortcut)
        QTest::keyClick(&window, Qt::Key_F4, Qt::AltModifier);
    else
        window.findChild<QAction *>("actionE_xit")->trigger();
    // Closing only hides the window here. It lives on the stack, so it must not be set to delete
    // itself on close.
    QVERIFY(!window.isVisible());
}

void TestMainWindow::aboutNamesTheVersionLicenceAndAddress()
{
    // What the project declares of itself, read where it declares it.
    QFile lists(QStringLiteral(KESTRUNE_SOURCE_DIR "/CMakeLists.txt"));
    // The source folder is a macro joined to the file name at compile time, so the test needs the
    // source tree to be there when it runs.
    QVERIFY(lists.open(QIODevice::ReadOnly));
    const QString declared = QString::fromUtf8(lists.readAll());
    // Captures up to the next space: "project(kestrune VERSION 1.2.3 LANGUAGES CXX)" would give
    // "1.2.3". The match is required, since a missing version would leave an empty string that the
    // text check could not tell apart.
    const QRegularExpressionMatch version =
        QRegularExpression(R"(project\(kestrune VERSION (\S+))").match(declared);
    QVERIFY(version.hasMatch());
    // The address may be quoted or not; the capture stops at a space, a quote or the closing
    // parenthesis. Unlike the version it is optional, and the last check of the test depends on
    // whether it was found.
    const QRegularExpressionMatch homepage =
        QRegularExpression(R"(HOMEPAGE_URL\s+"?([^\s")]+))").match(declared);

    MainWindow window;
    window.show();
    QString text;
    // The text is copied while the box is open, before it is closed. The trigger below does not
    // return until then, so the text is complete when it is checked.
    ModalAnswerer answerer([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            text = box->text();
        saveShot(modal, "about-box");
        ModalAnswerer::closeDefault(modal);
    });
    window.findChild<QAction *>("actionAbout")->trigger();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QString("About Kestrune"));
    QVERIFY2(text.contains("Kestrune " + version.captured(1)), qPrintable(text));
    // Either wording will do, so the test holds whether or not the project declares a licence.
    QVERIFY2(text.contains("Licence: ") || text.contains("No licence has been declared"),
             qPrintable(text));
    // A link only to an address the project gives.
    if (homepage.hasMatch())
        QVERIFY2(text.contains("<a href=\"" + homepage.captured(1) + "\">"), qPrintable(text));
    else
        QVERIFY2(!text.contains("<a "), qPrintable(text));
}

// Widgets need a QApplication, which this macro creates; the guiless variant creates only a
// QCoreApplication.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
