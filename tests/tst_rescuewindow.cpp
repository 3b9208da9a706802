// The window's rescue choice: a cut-off backup is refused and a broken one fails as before, and
// ticking "Rescue what can be read" in either box extracts the intact files and shows the account.
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/waitforrun.h"
#include "ui/mainwindow.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;

class TestRescueWindow : public QObject
{
    Q_OBJECT

private slots:
    void rescueFromTheRefusal_data();
    void rescueFromTheRefusal();
};

void TestRescueWindow::rescueFromTheRefusal_data()
{
    QTest::addColumn<bool>("rescue");
    QTest::addColumn<bool>("cutOff"); // else a header in the middle is overwritten
    QTest::newRow("cut off, OK alone") << false << true;
    QTest::newRow("cut off, rescue ticked") << true << true;
    QTest::newRow("header damaged, OK alone") << false << false;
    QTest::newRow("header damaged, rescue ticked") << true << false;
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
                     c = fixtures::text(1500, 3);
    ArchiveWriter writer(options);
    writer.addMetadata().addFile("", "a.txt", a).addFile("wp-content", "b.sql", b);
    if (!cutOff)
        writer.addFile("", "c.txt", c);
    QByteArray archiveBytes = writer.bytes(!cutOff);
    // A header begins with its name field.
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

    MainWindow window;
    window.show();
    ModalAnswerer answerer([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->checkBox() && rescue)
            box->checkBox()->setChecked(true);
        const QString folder = qEnvironmentVariable("KESTRUNE_SCREENSHOTS");
        if (!folder.isEmpty())
            modal->grab().save(folder + QStringLiteral("/rescue-%1-%2.png")
                                            .arg(cutOff ? "cut" : "header")
                                            .arg(answerer.seen.size()));
        ModalAnswerer::closeDefault(modal);
    });
    window.openBackupFile(archive);
    window.extractToPath(dir.path());
    QVERIFY(waitForRun(window));

    QVERIFY(answerer.seen.size() >= 1);
    if (cutOff) {
        QCOMPARE(answerer.seen.first().title, QString("Corrupted backup file"));
        QCOMPARE(answerer.seen.first().text,
                 QString("The backup file is corrupted. It is missing the end of the file."));
    } else {
        QCOMPARE(answerer.seen.first().title, QString("Extraction failed"));
        QVERIFY2(answerer.seen.first().text.startsWith(
                     "The backup file extraction failed. The file may be corrupted or the "
                     "password may be incorrect."),
                 qPrintable(answerer.seen.first().text));
    }
    const QString output = dir.filePath("site");
    if (!rescue) {
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(!QFileInfo::exists(output));
        return;
    }
    QCOMPARE(answerer.seen.size(), 2);
    const ModalSeen account = answerer.seen.at(1);
    QCOMPARE(account.title, QString("Rescued in part"));
    const FileTree files = filesBelow(output);
    QCOMPARE(files.value("a.txt"), a);
    if (cutOff) {
        QVERIFY2(account.text.contains("Rescue: 2 files extracted whole, 1 in part, 0 lost."),
                 qPrintable(account.text));
        QVERIFY2(account.text.contains("In part: wp-content/b.sql"), qPrintable(account.text));
        QCOMPARE(files.value("wp-content/b.sql"), b.left(2000));
    } else {
        QVERIFY2(account.text.contains("Rescue: 3 files extracted whole, 0 in part, 0 lost."),
                 qPrintable(account.text));
        const QString damage =
            QString("Damage: bytes %1 to %2 (%3 bytes) hold no readable entry header; skipped.")
                .arg(damagedHeader)
                .arg(nextHeader)
                .arg(nextHeader - damagedHeader);
        QVERIFY2(account.text.contains(damage), qPrintable(account.text));
        QVERIFY(!files.contains("wp-content/b.sql"));
        QCOMPARE(files.value("c.txt"), c);
    }
}

QTEST_MAIN(TestRescueWindow)
#include "tst_rescuewindow.moc"
