// The desktop launch: the window opens with the command line's archive loaded and its password
// preset, desktop file-open requests reach it, and closing it ends the event loop with 0.
#include "app/desktoplaunch.h"
#include "tests/support/archivewriter.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/waitforrun.h"
#include "ui/mainwindow.h"

#include <QFileOpenEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;

namespace {
MainWindow *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

bool isLoaded(MainWindow *window)
{
    return window->findChild<QPushButton *>("extractBackupButton")->isEnabled() &&
           !window->findChild<QPushButton *>("clearButton")->isHidden();
}
} // namespace

class TestDesktopLaunch : public QObject
{
    Q_OBJECT

private slots:
    void opensTheArchiveWithThePasswordPreset();
    void opensAnEmptyWindowWithoutASource();
};

void TestDesktopLaunch::opensTheArchiveWithThePasswordPreset()
{
    QTemporaryDir scratch;
    Options options;
    options.compression = Compression::Zlib;
    options.password = QStringLiteral("s3cret");
    ArchiveWriter writer(options);
    writer.addMetadata();
    writer.addFile("wp-content", "notes.txt", "hello");
    const QString archive = scratch.filePath("site.wpress");
    QVERIFY(writer.writeTo(archive));
    QVERIFY(ArchiveWriter().addMetadata().writeTo(scratch.filePath("other.wpress")));
    QVERIFY(QDir(scratch.path()).mkdir("out"));

    ModalAnswerer answerer;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        // Closed however the checks end, so that the event loop always returns.
        const auto closeAtEnd = qScopeGuard([] {
            if (MainWindow *window = shownWindow())
                window->close();
        });
        MainWindow *window = shownWindow();
        QVERIFY(window);
        QVERIFY(isLoaded(window));
        // The preset password is used without a prompt.
        window->extractToPath(scratch.filePath("out"));
        QVERIFY(waitForRun(*window));
        QVERIFY(answerer.seen.isEmpty());
        QFile extracted(scratch.filePath("out/site/wp-content/notes.txt"));
        QVERIFY(extracted.open(QIODevice::ReadOnly));
        QCOMPARE(extracted.readAll(), QByteArray("hello"));

        // A desktop file-open request loads another archive into the same window.
        QFileOpenEvent request(scratch.filePath("other.wpress"));
        QCoreApplication::sendEvent(qApp, &request);
        QVERIFY(isLoaded(window));
        window->extractToPath(scratch.filePath("out"));
        QVERIFY(waitForRun(*window));
        QVERIFY(QFileInfo(scratch.filePath("out/other/package.json")).isFile());
        QVERIFY(answerer.seen.isEmpty());
        checked = true;
    });
    QCOMPARE(runDesktop(*qApp, archive, QStringLiteral("s3cret")), 0);
    QVERIFY(checked);
}

void TestDesktopLaunch::opensAnEmptyWindowWithoutASource()
{
    bool checked = false;
    QTimer::singleShot(0, [&] {
        // Closed however the checks end, so that the event loop always returns.
        const auto closeAtEnd = qScopeGuard([] {
            if (MainWindow *window = shownWindow())
                window->close();
        });
        MainWindow *window = shownWindow();
        QVERIFY(window);
        QVERIFY(!isLoaded(window));
        QCOMPARE(window->windowTitle(), QString("Extract WPRESS"));
        checked = true;
    });
    QCOMPARE(runDesktop(*qApp, QString(), QString()), 0);
    QVERIFY(checked);
}

QTEST_MAIN(TestDesktopLaunch)
#include "tst_desktoplaunch.moc"
