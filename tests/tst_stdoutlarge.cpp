// An entry past 2 GiB written to standard output through a pipe: every byte arrives, in order,
// while the archive holds only its deflated form; read from the file, and from a pipe with the
// entry ahead of the archive's options, so that it waits in the spool. Peak memory is printed for
// the record; the bound itself is measured by the benchmark.
#include "tests/support/archivewriter.h"
#include "tests/support/processrunner.h"

#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr qint64 LargeSize = (qint64(1) << 31) + 12345; // just past 2 GiB
constexpr int PatternPeriod = 251;                      // byte i is i % 251
} // namespace

class TestStdoutLarge : public QObject
{
    Q_OBJECT

private slots:
    void aLargeEntryStreamsThroughAPipe_data();
    void aLargeEntryStreamsThroughAPipe();
};

void TestStdoutLarge::aLargeEntryStreamsThroughAPipe_data()
{
    QTest::addColumn<bool>("fromAPipe");
    QTest::newRow("from the file, the options first") << false;
    QTest::newRow("from a pipe, the entry before the options") << true;
}

void TestStdoutLarge::aLargeEntryStreamsThroughAPipe()
{
    QFETCH(bool, fromAPipe);
    const QString bash = QStandardPaths::findExecutable("bash");
    const QString python = QStandardPaths::findExecutable("python3");
    if (bash.isEmpty() || python.isEmpty())
        QSKIP("bash and python3 are needed to build and check the pipeline");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    if (QStorageInfo(work.path()).bytesAvailable() < (qint64(1) << 30))
        QSKIP("needs 1 GiB free in the temporary folder");

    testwriter::Options options;
    options.compression = testwriter::Compression::Zlib;
    testwriter::StreamingArchiveWriter writer(work.filePath("site.wpress"), options);
    if (!fromAPipe)
        QVERIFY(writer.addMetadata());
    QVERIFY(writer.beginStored("media", "large.bin"));
    QVERIFY(writer.write(testwriter::chunk(testwriter::deflatePattern(LargeSize, PatternPeriod))));
    QVERIFY(writer.endStored());
    if (fromAPipe)
        QVERIFY(writer.addMetadata());
    QVERIFY(writer.addFile("media", "after.txt", "after\n"));
    QVERIFY(writer.finish());

    // The reader checks the pattern and the length as the bytes arrive, holding nothing.
    const QByteArray check = R"(
import sys
pattern = bytes(i % 251 for i in range(251 * 4096))
total = 0
ok = True
while True:
    block = sys.stdin.buffer.read(251 * 4096)
    if not block:
        break
    start = total % 251
    ok = ok and block == (pattern[start:] + pattern[:start])[:len(block)]
    total += len(block)
print(total, "same" if ok else "different")
)";
    QFile script(work.filePath("check.py"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(check);
    script.close();

    testsupport::ProcessOptions processOptions;
    processOptions.workingDirectory = work.path();
    processOptions.timeoutMs = 600000;
    processOptions.environment.insert("TMPDIR", work.path());
    const QString time = QFile::exists("/usr/bin/time") ? "/usr/bin/time -f '%M' -o rss.txt " : "";
    const QString pipeline =
        fromAPipe ? "cat site.wpress | " + time +
                        "\"$0\" -O - media/large.bin | python3 check.py; echo ${PIPESTATUS[1]}"
                  : time + "\"$0\" -O site.wpress media/large.bin | python3 check.py; "
                           "echo ${PIPESTATUS[0]}";
    const testsupport::ProcessResult result = testsupport::runProcess(
        bash, {"-c", pipeline, testsupport::kestruneExecutable()}, processOptions);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray::number(LargeSize) + " same\n0\n");
    // A spool is unnamed: nothing is left beside the archive.
    QStringList left{"check.py", "site.wpress"};
    if (!time.isEmpty())
        left.insert(1, "rss.txt");
    QCOMPARE(QDir(work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             left);
    QFile rss(work.filePath("rss.txt"));
    if (rss.open(QIODevice::ReadOnly))
        qInfo("peak RSS of kestrune -O: %s KiB", rss.readAll().trimmed().constData());
}

QTEST_GUILESS_MAIN(TestStdoutLarge)
#include "tst_stdoutlarge.moc"
