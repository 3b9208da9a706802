// The application-level filter that hands the desktop's file-open requests to the window.

#include "tests/support/modalanswerer.h"
#include "ui/appdelegate.h"
#include "ui/mainwindow.h"

#include <QFileOpenEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestAppDelegate : public QObject
{
    Q_OBJECT

private slots:
    void aFileOpenRequestLoadsTheArchive();
    void anEmptyRequestIsForwardedAndConsumed();
    void otherEventsPassUnchanged();
};

// An archive of zero bytes is enough: the window takes it without showing a box, enables
// extraction and shows the clear button.
void TestAppDelegate::aFileOpenRequestLoadsTheArchive()
{
    QTemporaryDir temp;
    const QString archive = temp.path() + "/site.wpress";
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    MainWindow window;
    AppDelegate delegate(&window);
    // Installed on the application object, the filter sees the request before the application
    // does. Destroying the delegate at the end of the test takes it off again.
    qApp->installEventFilter(&delegate);
    ModalAnswerer answerer;
    QFileOpenEvent request(archive);
    QVERIFY(QCoreApplication::sendEvent(qApp, &request));
    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(window.findChild<QPushButton *>("extractBackupButton")->isEnabled());
    QVERIFY(!window.findChild<QPushButton *>("clearButton")->isHidden());
}

void TestAppDelegate::anEmptyRequestIsForwardedAndConsumed()
{
    MainWindow window;
    AppDelegate delegate(&window);
    ModalAnswerer answerer;
    QFileOpenEvent request(QString{});
    // Called directly, so that the filter's own answer is seen: true keeps the event from going
    // further. The requested name is empty, hence a message that ends right after the colon and
    // its space.
    QVERIFY(delegate.eventFilter(qApp, &request));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QString("Unable to open file"));
    QCOMPARE(answerer.seen.first().text, QString("Unable to open file: "));
}

void TestAppDelegate::otherEventsPassUnchanged()
{
    MainWindow window;
    AppDelegate delegate(&window);
    qApp->installEventFilter(&delegate);
    QCOMPARE(AppDelegate::staticMetaObject.className(), "AppDelegate");

    QEvent user(QEvent::User);
    // False lets Qt deliver the event to its receiver.
    QVERIFY(!delegate.eventFilter(&window, &user));
    // Input still reaches the window through the filter: Alt+F4 closes it.
    window.show();
    // The key is sent only once the window is active, so a window that never came up is not
    // mistaken for a blocked key.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F4, Qt::AltModifier);
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
