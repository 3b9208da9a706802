// How the window shares its room once an archive is loaded: the drop zone as a compact bar, drops
// taken anywhere, the log as a panel that folds and keeps its height, the tree with most of the
// height.

#include "tests/support/archivewriter.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/waitforrun.h"
#include "tests/support/windowprobes.h"
#include "ui/compactbar.h"
#include "ui/contentsmodel.h"
#include "ui/contentsview.h"
#include "ui/dropoverlay.h"
#include "ui/logpanel.h"
#include "ui/logsplitter.h"
#include "ui/mainwindow.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSplitterHandle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using testwriter::ArchiveWriter;
using testwriter::Compression;

Q_DECLARE_METATYPE(testwriter::Compression)

namespace {
struct Window
{
    MainWindow window;
    DropOverlay *zone = window.findChild<DropOverlay *>("dropZone");
    ContentsView *contents = window.findChild<ContentsView *>("contentsView");
    QTreeView *tree = window.findChild<QTreeView *>("contentsTree");
    QLineEdit *filter = window.findChild<QLineEdit *>("contentsFilter");
    LogPanel *logPanel = window.findChild<LogPanel *>("logPanel");
    QTextEdit *log = window.findChild<QTextEdit *>("logTextEdit");

    bool load(const QString &archive)
    {
        window.openBackupFile(archive);
        return QTest::qWaitFor([this] { return !contents->isListing(); }, 180000);
    }
};

// A drag of urls (or of text alone) dropped on target: whether the enter and the drop were taken.
bool dropOn(QWidget *target, const QList<QUrl> &urls, const QString &text = QString())
{
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// A handle dragged by the user, dy pixels down.
void dragHandle(QSplitterHandle *handle, int dy)
{
    // Global positions from where the handle starts: it moves under the pointer.
    const QPoint from = handle->rect().center();
    const QPoint origin = handle->mapToGlobal(QPoint(0, 0));
    auto send = [handle, origin](QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, handle->mapFromGlobal(origin + at), origin + at, Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(0, dy / 2), Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(0, dy), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::NoButton);
}

const QString HeightKey = QStringLiteral("window/logHeight");
} // namespace

class TestWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void theLoadedArchiveIsACompactBar_data();
    void theLoadedArchiveIsACompactBar();
    void aDropAnywhereLoads_data();
    void aDropAnywhereLoads();
    void otherDragsGoWhereTheyWent();
    void theLogFoldsToItsHeader();
    void theLogKeepsTheHeightTheUserDragged();
    void theTreeKeepsMostOfTheWindow_data();
    void theTreeKeepsMostOfTheWindow();

private:
    QString path(const QString &name) const { return temp.path() + '/' + name; }
    // An archive whose run writes a line to the log (its options cannot be read) and no box.
    QString loggingArchive();

    QTemporaryDir temp;
};

void TestWindowLayout::initTestCase()
{
    // Settings go to the test's own folder, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_windowlayout"));
    QVERIFY(temp.isValid());
}

void TestWindowLayout::init()
{
    QSettings().clear();
}

QString TestWindowLayout::loggingArchive()
{
    testwriter::Options options;
    options.compression = Compression::Bzip2;
    ArchiveWriter writer(options);
    writer.addMetadata("package.json", "{\"Compression\":");
    writer.addFile("wp-content", "database.sql", "INSERT INTO t VALUES (1);\n");
    writer.addFile("", "index.php", "<?php\n");
    const QString archive = path("logging.wpress");
    return writer.writeTo(archive) ? archive : QString();
}

void TestWindowLayout::theLoadedArchiveIsACompactBar_data()
{
    QTest::addColumn<Compression>("compression");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("kind");

    QTest::newRow("a plain archive: its name and size") << Compression::None << ""
                                                        << "";
    QTest::newRow("an encrypted bzip2 archive says so beside its size")
        << Compression::Bzip2 << "secret"
        << "Encrypted \u00b7 compressed with bzip2";
}

void TestWindowLayout::theLoadedArchiveIsACompactBar()
{
    QFETCH(Compression, compression);
    QFETCH(QString, password);
    QFETCH(QString, kind);

    testwriter::Options options;
    options.compression = compression;
    options.password = password;
    ArchiveWriter writer(options);
    writer.addMetadata();
    writer.addFile("wp-content", "database.sql", QByteArray("x").repeated(5000));
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    ModalAnswerer answerer;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const int fullHeight = w.zone->height();
    QVERIFY(fullHeight >= 140);
    QVERIFY(w.load(path("site.wpress")));
    QVERIFY(answerer.seen.isEmpty());

    QVERIFY(w.zone->isCompact());
    QCOMPARE(w.zone->height(), compactBarHeight(*w.zone));
    QVERIFY(w.zone->height() < fullHeight / 2);
    QCOMPARE(w.zone->sizeText(), ContentsModel::shownSize(QFileInfo(path("site.wpress")).size()));
    QCOMPARE(w.zone->detail(), kind);
    // The name is drawn in the bar's accent, the facts in the window's text colour.
    const QImage bar = w.zone->grab().toImage();
    int accent = 0;
    int text = 0;
    const QColor windowText = w.zone->palette().color(QPalette::WindowText);
    for (int y = 0; y < bar.height(); ++y) {
        for (int x = 0; x < bar.width(); ++x) {
            const QColor pixel = bar.pixelColor(x, y);
            accent += pixel == QColor(80, 160, 240);
            text += pixel == windowText;
        }
    }
    QVERIFY2(accent > 30, qPrintable(QString::number(accent)));
    QVERIFY2(text > 30, qPrintable(QString::number(text)));
    saveShot(&w.window, "compact-bar");

    // Cleared, the full drop zone comes back.
    w.window.clearFile();
    QVERIFY(!w.zone->isCompact());
    QCOMPARE(w.zone->sizeText(), QString());
    QTRY_VERIFY(w.zone->height() >= 140);
}

void TestWindowLayout::aDropAnywhereLoads_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("on the tree") << "tree";
    QTest::newRow("on the filter field") << "filter";
    QTest::newRow("on the Extract button") << "extractBackupButton";
    QTest::newRow("on the compact bar") << "dropZone";
}

void TestWindowLayout::aDropAnywhereLoads()
{
    QFETCH(QString, target);

    ArchiveWriter writer;
    writer.addMetadata();
    writer.addFile("", "index.php", "<?php\n");
    QVERIFY(writer.writeTo(path("first.wpress")));
    QVERIFY(writer.writeTo(path("second.wpress")));

    Window w;
    ModalAnswerer answerer;
    w.window.show();
    QVERIFY(w.load(path("first.wpress")));
    QWidget *on = target == "tree"     ? w.tree->viewport()
                  : target == "filter" ? static_cast<QWidget *>(w.filter)
                                       : w.window.findChild<QWidget *>(target);
    QVERIFY(on);
    QVERIFY(dropOn(on, {QUrl::fromLocalFile(path("second.wpress"))}));
    QVERIFY(QTest::qWaitFor([&w] { return !w.contents->isListing(); }, 180000));
    QVERIFY(answerer.seen.isEmpty());
    QVERIFY(w.zone->isCompact());
    // What the window holds now is the dropped archive.
    QCOMPARE(w.zone->shownText(), QString("second.wpress"));
    QCOMPARE(w.filter->text(), QString()); // not typed into
}

void TestWindowLayout::otherDragsGoWhereTheyWent()
{
    ArchiveWriter writer;
    writer.addMetadata();
    writer.addFile("", "index.php", "<?php\n");
    QVERIFY(writer.writeTo(path("site.wpress")));
    Window w;
    ModalAnswerer answerer;
    w.window.show();
    QVERIFY(w.load(path("site.wpress")));
    QSignalSpy listings(w.contents, &ContentsView::listingFinished);

    // Two archives at once, or a file of another kind: the window takes neither.
    QVERIFY(!dropOn(w.tree->viewport(), {QUrl::fromLocalFile(path("a.wpress")),
                                         QUrl::fromLocalFile(path("b.wpress"))}));
    QVERIFY(!dropOn(w.tree->viewport(), {QUrl::fromLocalFile(path("site.zip"))}));
    // Text dropped on the filter field is typed into it, as in any text field.
    QVERIFY(dropOn(w.filter, {}, "index"));
    QCOMPARE(w.filter->text(), QString("index"));
    QVERIFY(!w.contents->isListing());
    QCOMPARE(listings.count(), 0);
    QVERIFY(answerer.seen.isEmpty());
}

void TestWindowLayout::theLogFoldsToItsHeader()
{
    auto *contents = new QWidget;
    contents->setMinimumHeight(50);
    auto *log = new QTextEdit;
    auto *panel = new LogPanel(log);
    LogSplitter split(contents, panel);
    split.resize(400, 600);
    split.show();
    QVERIFY(QTest::qWaitForWindowExposed(&split));
    QVERIFY(panel->isHidden());

    panel->reveal();
    QVERIFY(!log->isHidden());
    QTRY_COMPARE(panel->height(), split.wantedLogHeight());
    auto *toggle = panel->findChild<QToolButton *>("logToggle");
    QVERIFY(toggle);
    QCOMPARE(toggle->text(), QString("&Log"));

    toggle->click();
    QVERIFY(panel->isFolded());
    QVERIFY(log->isHidden());
    QTRY_COMPARE(panel->height(), panel->foldedHeight());
    QTRY_COMPARE(contents->height() + split.handle(1)->height() + panel->height(), 600);
    // More lines while folded leave it folded.
    panel->reveal();
    QVERIFY(log->isHidden());

    toggle->click();
    QVERIFY(!log->isHidden());
    QTRY_COMPARE(panel->height(), split.wantedLogHeight());

    // A log cleared and begun again is open.
    toggle->click();
    panel->dismiss();
    QVERIFY(panel->isHidden());
    panel->reveal();
    QVERIFY(!panel->isFolded());
    QVERIFY(!log->isHidden());
    // Folding writes nothing down: only the height is remembered, and only a drag sets it.
    QVERIFY(!QSettings().contains(HeightKey));
}

void TestWindowLayout::theLogKeepsTheHeightTheUserDragged()
{
    int dragged = 0;
    {
        auto *panel = new LogPanel(new QTextEdit);
        LogSplitter split(new QWidget, panel);
        split.resize(400, 600);
        split.show();
        panel->reveal();
        QVERIFY(QTest::qWaitForWindowExposed(&split));
        QTRY_COMPARE(panel->height(), split.wantedLogHeight());
        const int before = panel->height();
        dragHandle(split.handle(1), -60);
        dragged = panel->height();
        QCOMPARE(dragged, before + 60);
        QCOMPARE(QSettings().value(HeightKey).toInt(), dragged);
    }
    // The next window's log opens at that height.
    auto *panel = new LogPanel(new QTextEdit);
    LogSplitter split(new QWidget, panel);
    split.resize(400, 900);
    split.show();
    panel->reveal();
    QCOMPARE(split.wantedLogHeight(), dragged);
    QTRY_COMPARE(panel->height(), dragged);
    // Never more than its share, whatever was kept: the contents keep most of the room.
    split.resize(400, 300);
    QTRY_COMPARE(panel->height(), int((300 - split.handleWidth()) * LogSplitter::MaxLogShare));
}

void TestWindowLayout::theTreeKeepsMostOfTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("kept"); // the log height in the settings; 0: none

    QTest::newRow("the window as it opens") << QSize(500, 300) << 0;
    QTest::newRow("a large window") << QSize(1400, 1000) << 0;
    QTest::newRow("a log the user made tall, in a small window") << QSize(640, 420) << 5000;
}

void TestWindowLayout::theTreeKeepsMostOfTheWindow()
{
    QFETCH(QSize, size);
    QFETCH(int, kept);

    if (kept > 0)
        QSettings().setValue(HeightKey, kept);
    const QString archive = loggingArchive();
    QVERIFY(!archive.isEmpty());
    Window w;
    ModalAnswerer answerer;
    w.window.resize(size);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QVERIFY(w.load(archive));
    const QString out = path(QString("out-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(out));
    w.window.extractToPath(out);
    QVERIFY(waitForRun(w.window));
    QVERIFY(!w.log->isHidden());
    QVERIFY(!w.log->toPlainText().isEmpty());
    QTRY_VERIFY(w.tree->isVisible());

    // The tree is the largest part of the window, and the log at most its share beside it.
    const int central = w.window.centralWidget()->height();
    QVERIFY2(w.tree->height() > w.logPanel->height(),
             qPrintable(QString("%1 %2").arg(w.tree->height()).arg(w.logPanel->height())));
    QVERIFY2(w.tree->height() >= central / 3,
             qPrintable(QString("%1 of %2").arg(w.tree->height()).arg(central)));
    QVERIFY(w.zone->height() < w.tree->height() / 2);
    QVERIFY(w.log->height() >= 2 * w.log->fontMetrics().lineSpacing());
    if (kept == 0 && size.width() > 1000)
        saveShot(&w.window, "run-with-log");
}

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
