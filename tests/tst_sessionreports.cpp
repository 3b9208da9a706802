// What a session tells its faces while it walks: the kept entries, in archive order at any number
// of threads, the progress facts, ending at the archive's size, and each message with its kind.

#include "archive/run/extractionsession.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;
using fixtures::noise;
using fixtures::text;

class TestSessionReports : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keptEntriesInArchiveOrder_data();
    void keptEntriesInArchiveOrder();
    void progressFactsEndAtTheArchiveSize();
    void messagesComeWithTheirKind_data();
    void messagesComeWithTheirKind();

private:
    std::unique_ptr<QTemporaryDir> scratch;
    QString archivePath() const { return scratch->filePath(QStringLiteral("site.wpress")); }
};

void TestSessionReports::init()
{
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
}

void TestSessionReports::keptEntriesInArchiveOrder_data()
{
    QTest::addColumn<bool>("test");
    QTest::addColumn<int>("jobs");

    QTest::newRow("an extraction on one thread") << false << 1;
    QTest::newRow("an extraction on four threads") << false << 4;
    QTest::newRow("a test on one thread") << true << 1;
    QTest::newRow("a test on four threads") << true << 4;
}

void TestSessionReports::keptEntriesInArchiveOrder()
{
    QFETCH(bool, test);
    QFETCH(int, jobs);
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 100000;
    // A large entry first, its chunks decoded on many threads, so that the small ones after it
    // finish first; one entry that fails to decode, which is not kept.
    QByteArray bad = encodeContent("broken", options);
    bad[4] = 0x00;
    ArchiveWriter writer(options);
    writer.addMetadata().addFile("wp-content/uploads", "large.bin", noise(2000000, 3));
    QStringList expected{QStringLiteral("package.json"),
                         QStringLiteral("wp-content/uploads/large.bin")};
    for (int i = 0; i < 30; ++i) {
        const QByteArray name = "page-" + QByteArray::number(i) + ".php";
        writer.addFile("wp-content/themes/t", name, text(100 + i * 50, quint32(i)));
        expected << QStringLiteral("wp-content/themes/t/") + QString::fromLatin1(name);
        if (i == 10)
            writer.addStored(".", "broken.txt", bad);
    }
    QVERIFY(writer.writeTo(archivePath()));

    ExtractionSession::Request request;
    request.mode = test ? RunMode::Test : RunMode::Extract;
    request.source = archivePath();
    request.destination = scratch->path();
    request.jobs = jobs;
    ExtractionSession session(request);
    QStringList kept;
    connect(&session, &ExtractionSession::entryKept,
            [&kept](const QString &path) { kept << path; });
    const RunOutcome outcome = session.run();
    QVERIFY(outcome.succeeded());
    QCOMPARE(outcome.walk.skipped.size(), 1);
    QCOMPARE(kept, expected);
}

void TestSessionReports::progressFactsEndAtTheArchiveSize()
{
    ArchiveWriter writer;
    writer.addMetadata()
        .addFile("wp-content", "a.bin", noise(3000000, 1))
        .addFile("wp-content", "b.bin", noise(3000000, 2))
        .addFile("", "database.sql", text(1500000));
    QVERIFY(writer.writeTo(archivePath()));

    // Each look at the clock is a tenth of a second later: the facts are shown at every
    // third look or so, and the speed is known from the second.
    qint64 now = 0;
    ExtractionSession::Request request;
    request.mode = RunMode::Test;
    request.source = archivePath();
    request.progressClock = [&now] { return now += 100; };
    ExtractionSession session(request);
    QVector<ProgressFacts> shown;
    connect(&session, &ExtractionSession::progressFacts,
            [&shown](const ProgressFacts &facts) { shown << facts; });
    QVERIFY(session.run().succeeded());

    const qint64 size = QFileInfo(archivePath()).size();
    QVERIFY(shown.size() >= 3);
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY(shown[i].done >= shown[i - 1].done);
    QVERIFY(shown.first().done < size);
    const ProgressFacts &last = shown.last();
    QCOMPARE(last.done, size);
    QCOMPARE(last.total, size);
    QCOMPARE(last.percent(), 100);
    QCOMPARE(last.secondsLeft, qint64(0));
    QVERIFY(last.bytesPerSecond > 0);
    QCOMPARE(last.currentFile, QStringLiteral("database.sql"));
    // Shown once at the end, however the walk reaches it.
    QVERIFY(shown[shown.size() - 2].done < size);
}

void TestSessionReports::messagesComeWithTheirKind_data()
{
    QTest::addColumn<bool>("rescue");
    QTest::addColumn<int>("jobs");

    QTest::newRow("an extraction on one thread") << false << 1;
    QTest::newRow("an extraction on four threads") << false << 4;
    QTest::newRow("a rescue on four threads") << true << 4;
}

void TestSessionReports::messagesComeWithTheirKind()
{
    QFETCH(bool, rescue);
    QFETCH(int, jobs);
    // Options that cannot be read, a name that leads out of the output folder, and a file written
    // twice.
    ArchiveWriter writer;
    writer.addStored("", "package.json", "{")
        .addFile("", "a.txt", "first")
        .addFile("..", "out.txt", "outside")
        .addFile("", "a.txt", "second");
    QVERIFY(writer.writeTo(archivePath()));

    ExtractionSession::Request request;
    request.source = archivePath();
    request.destination = scratch->path();
    request.jobs = jobs;
    request.rescue = rescue;
    ExtractionSession session(request);
    QStringList said;
    connect(&session, &ExtractionSession::error,
            [&said](const QString &message, RunMessage::Kind kind) {
                said << (kind == RunMessage::Kind::Warning ? "warning " : "error ") +
                            message.section(QLatin1Char(' '), 0, 0);
            });
    session.run();
    QCOMPARE(said, QStringList({"warning Warning:", "error Refused", "warning Warning:"}));
}

QTEST_GUILESS_MAIN(TestSessionReports)
#include "tst_sessionreports.moc"
