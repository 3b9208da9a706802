// A run as a job: its reports on the job's thread in the order made, then finished(); stopped by
// one call, or by deleting the job, which also ends a run that waits for its password.

#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"
#include "ui/runjob.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;

namespace {
const QString Password = QStringLiteral("correct horse");

// Swallows the calls posted to the object it watches, and says when one came.
class CallCatcher : public QObject
{
public:
    bool caught = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt delivers queued and blocking queued calls as MetaCall events, so other events pass
        // through untouched.
        if (event->type() != QEvent::MetaCall)
            return false;
        caught = true;
        // Returning true ends delivery here: the posted call is consumed and its function does not
        // run.
        return true;
    }
};
} // namespace

class TestRunJob : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reportsArriveInOrderBeforeFinished_data();
    void reportsArriveInOrderBeforeFinished();
    void oneCallStopsTheRun_data();
    void oneCallStopsTheRun();
    void aJobDeletedWhileItsRunWaitsForThePasswordEnds();

private:
    QString path(const QString &name) const { return temp->path() + '/' + name; }
    ExtractionSession::Request request(const QString &archive, int jobs = 1) const
    {
        ExtractionSession::Request made;
        made.source = archive;
        made.destination = path("out");
        made.jobs = jobs;
        return made;
    }

    QScopedPointer<QTemporaryDir> temp;
};

void TestRunJob::init()
{
    // QTest calls init() before each test row; resetting the pointer deletes the previous folder,
    // so no row sees another's output.
    temp.reset(new QTemporaryDir);
    QVERIFY(temp->isValid());
    QVERIFY(QDir(temp->path()).mkdir("out"));
}

void TestRunJob::reportsArriveInOrderBeforeFinished_data()
{
    QTest::addColumn<int>("jobs");
    QTest::newRow("decoded on the reading thread") << 1;
    QTest::newRow("decoded on four threads") << 4;
}

void TestRunJob::reportsArriveInOrderBeforeFinished()
{
    QFETCH(int, jobs);
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 4096;
    ArchiveWriter writer(options);
    writer.addMetadata();
    QStringList stored;
    for (int i = 0; i < 12; ++i) {
        const QByteArray name = "file-" + QByteArray::number(i) + ".txt";
        // Sizes run from 20000 to 30967 bytes, several times the 4096-byte chunk size, and the
        // seed differs per file, so chunks that were swapped or lost would change the result.
        writer.addFile("wp-content", name, fixtures::text(20000 + 997 * i, quint32(i + 1)));
        stored << "wp-content/" + name;
    }
    QVERIFY(writer.writeTo(path("site.wpress")));

    RunJob job(request(path("site.wpress"), jobs));
    QStringList seen;
    bool elsewhere = false;
    auto note = [&](const QString &report) {
        // thread() is the test object's own thread, where the job was also created. One report
        // delivered anywhere else leaves the flag set for good.
        elsewhere |= QThread::currentThread() != thread();
        seen << report;
    };
    connect(&job, &RunJob::walkStarting, this, [&] { note("walk"); });
    connect(&job, &RunJob::progressFacts, this, [&] {
        // A run of consecutive progress reports is noted once. last() needs a non-empty list, so
        // this relies on walkStarting having been noted first.
        if (seen.last() != "facts")
            note("facts");
    });
    connect(&job, &RunJob::entryKept, this, [&](const QString &kept) { note(kept); });
    connect(&job, &RunJob::logMessage, this, [&](const QString &line) { note("log " + line); });
    connect(&job, &RunJob::error, this, [&](const QString &line) { note("error " + line); });
    int finished = 0;
    connect(&job, &RunJob::finished, this, [&] {
        ++finished;
        note("finished");
    });
    QVERIFY(!job.isRunning());
    job.start();
    QVERIFY(job.isRunning());
    // The macro turns the event loop while it waits, which lets reports queued from another thread
    // arrive.
    QTRY_VERIFY_WITH_TIMEOUT(finished > 0, 60000);

    QVERIFY(!elsewhere);
    QCOMPARE(finished, 1);
    QVERIFY(!job.isRunning());
    QVERIFY(job.walked());
    QVERIFY(job.outcome().succeeded());
    QCOMPARE(job.outputFolder(), path("out/site"));
    // Progress facts come between the others; the kept entries in archive order.
    seen.removeAll("facts");
    QCOMPARE(seen.first(), QString("walk"));
    QCOMPARE(seen.last(), QString("finished"));
    // mid() cuts off "walk" and "finished", and filter() keeps what contains "wp-content/". A log
    // or error line naming such a path would stay in the list and fail the comparison.
    QCOMPARE(seen.mid(1, seen.size() - 2).filter("wp-content/"), stored);
}

void TestRunJob::oneCallStopsTheRun_data()
{
    QTest::addColumn<bool>("deleted"); // else stop()
    QTest::newRow("stop(): the run ends as stopped, its folder removed") << false;
    QTest::newRow("deleting the job: stopped and waited for, its folder removed") << true;
}

void TestRunJob::oneCallStopsTheRun()
{
    QFETCH(bool, deleted);
    ArchiveWriter writer;
    writer.addMetadata();
    for (int i = 0; i < 200; ++i)
        writer.addFile("wp-content", "file-" + QByteArray::number(i), fixtures::noise(4000, i));
    QVERIFY(writer.writeTo(path("site.wpress")));

    ExtractionSession::Request slow = request(path("site.wpress"));
    // With 200 entries and 2 ms of sleep after each read, the run is still under way when the test
    // stops or deletes the job.
    slow.afterEachRead = [] { QThread::msleep(2); };
    auto *job = new RunJob(slow);
    QSignalSpy walk(job, &RunJob::walkStarting);
    bool finished = false;
    connect(job, &RunJob::finished, this, [&finished] { finished = true; });
    job->start();
    QVERIFY(walk.wait(60000));
    QVERIFY(QFileInfo::exists(path("out/site")));
    if (deleted) {
        // No event loop turns between the deletion and the check, so the destructor itself must
        // have waited for the run to remove its folder.
        delete job;
        QVERIFY(!QFileInfo::exists(path("out/site")));
        return;
    }
    // stop() returns while the run may still be ending, so outcome() is read after finished has
    // arrived.
    QVERIFY(job->stop());
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    QCOMPARE(job->outcome().failure, RunFailure::Stopped);
    QVERIFY(!QFileInfo::exists(path("out/site")));
    delete job;
}

void TestRunJob::aJobDeletedWhileItsRunWaitsForThePasswordEnds()
{
    Options options;
    options.password = Password;
    ArchiveWriter writer(options);
    writer.addMetadata();
    writer.addFile("", "index.php", "<?php\n");
    QVERIFY(writer.writeTo(path("site.wpress")));

    auto *job = new RunJob(request(path("site.wpress")));
    bool asked = false;
    job->setPasswordPrompt([&asked] {
        asked = true;
        return std::optional<QString>(Password);
    });
    // The prompt's call is held back: the run waits for an answer that never comes.
    CallCatcher catcher;
    // Installed before start(), so the prompt's call cannot slip past. The catcher outlives the
    // job, which is deleted before this function returns.
    job->installEventFilter(&catcher);
    job->start();
    QTRY_VERIFY_WITH_TIMEOUT(catcher.caught, 60000);
    // The run is still blocked on its answer here, so the deletion returns only if it releases
    // that wait.
    delete job;
    QVERIFY(!asked);
    QVERIFY(!QFileInfo::exists(path("out/site")));
}

QTEST_MAIN(TestRunJob)
#include "tst_runjob.moc"
