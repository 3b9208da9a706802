// A password line on standard input that holds a NUL byte is refused, never cut at the NUL: the
// real executable runs in a temporary folder with the line piped in.
#include "tests/support/archivewriter.h"
#include "tests/support/processrunner.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;

class TestPasswordStdin : public QObject
{
    Q_OBJECT

private slots:
    void aLineWithANulByteIsRefused_data();
    void aLineWithANulByteIsRefused();
};

void TestPasswordStdin::aLineWithANulByteIsRefused_data()
{
    QTest::addColumn<QByteArray>("input");

    // Each line would give the archive's password "pw" if it were cut at the NUL.
    QTest::newRow("text after the NUL") << QByteArray("pw\0junk\n", 8);
    QTest::newRow("a NUL just before the line end") << QByteArray("pw\0\r\n", 5);
    QTest::newRow("a NUL and no line end") << QByteArray("pw\0", 3);
}

void TestPasswordStdin::aLineWithANulByteIsRefused()
{
    QFETCH(QByteArray, input);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    Options options;
    options.compression = Compression::Zlib;
    options.password = QStringLiteral("pw");
    QVERIFY(ArchiveWriter(options)
                .addMetadata()
                .addFile(".", "index.php", "<?php // the front page\n")
                .writeTo(work.filePath("site.wpress")));
    QVERIFY(QDir(work.path()).mkdir("out"));

    testsupport::ProcessOptions run;
    run.workingDirectory = work.path();
    run.input = input;
    const testsupport::ProcessResult result =
        testsupport::runKestrune({"-s", "site.wpress", "-d", "out", "--password-stdin"}, run);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    QVERIFY(QDir(work.filePath("out")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

    // Said as it is, not as a missing password.
    QCOMPARE(result.err, QByteArray("Error: the password on standard input holds a NUL byte\n"));
}

QTEST_GUILESS_MAIN(TestPasswordStdin)
#include "tst_passwordstdin.moc"
