// The window's rescue choice: a cut-off backup is refused as before, and ticking "Rescue what can
// be read" in that box extracts the intact files and shows the account.
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/modalanswerer.h"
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
    QTest::newRow("OK alone") << false;
    QTest::newRow("rescue ticked") << true;
}

void TestRescueWindow::rescueFromTheRefusal()
{
    QFETCH(bool, rescue);
    QTemporaryDir dir;
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 1000;
    const QByteArray a = fixtures::text(2500, 1), b = fixtures::text(3000, 2);
    ArchiveWriter writer(options);
    writer.addMetadata().addFile("", "a.txt", a).addFile("wp-content", "b.sql", b);
    const QByteArray whole = writer.bytes(false);
    const QString archive = dir.filePath("site.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(whole.left(whole.size() - 20)); // cut inside b's last chunk
    file.close();

    MainWindow window;
    window.show();
    ModalAnswerer answerer([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->checkBox() && rescue)
            box->checkBox()->setChecked(true);
        const QString folder = qEnvironmentVariable("KESTRUNE_SCREENSHOTS");
        if (!folder.isEmpty())
            modal->grab().save(folder + QStringLiteral("/rescue-%1.png").arg(answerer.seen.size()));
        ModalAnswerer::closeDefault(modal);
    });
    window.openBackupFile(archive);
    window.extractToPath(dir.path());

    QVERIFY(answerer.seen.size() >= 1);
    QCOMPARE(answerer.seen.first().title, QString("Corrupted backup file"));
    QCOMPARE(answerer.seen.first().text,
             QString("The backup file is corrupted. It is missing the end of the file."));
    const QString output = dir.filePath("site");
    if (!rescue) {
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(!QFileInfo::exists(output));
        return;
    }
    QCOMPARE(answerer.seen.size(), 2);
    const ModalSeen account = answerer.seen.at(1);
    QCOMPARE(account.title, QString("Rescued in part"));
    QVERIFY2(account.text.contains("Rescue: 2 files extracted whole, 1 in part, 0 lost."),
             qPrintable(account.text));
    QVERIFY2(account.text.contains("In part: wp-content/b.sql"), qPrintable(account.text));
    const FileTree files = filesBelow(output);
    QCOMPARE(files.value("a.txt"), a);
    QCOMPARE(files.value("wp-content/b.sql"), b.left(2000));
}

QTEST_MAIN(TestRescueWindow)
#include "tst_rescuewindow.moc"
