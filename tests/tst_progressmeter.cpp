// The progress facts of a run: durations as people read them, the speed over a
// sliding window, the time left, and how often the facts are shown, on a clock the test steps.

#include "archive/run/progressmeter.h"

#include <QtTest>

class TestProgressMeter : public QObject
{
    Q_OBJECT

private slots:
    void duration_data();
    void duration();
    void describedFacts_data();
    void describedFacts();
    void speedFollowsTheLastSecondsNotTheWholeRun();
    void speedAndTimeLeftUnknownUntilTimePasses();
    void showsAFewTimesASecondAndOnceAtTheEnd();
    void unknownSizeShowsTheBytesReadAndTheSpeed();
    void namedSizeThatIsTooShortIsDroppedNeverPassed_data();
    void namedSizeThatIsTooShortIsDroppedNeverPassed();
};

void TestProgressMeter::duration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none left") << qint64(0) << "0:00";
    QTest::newRow("seconds") << qint64(3) << "0:03";
    QTest::newRow("a minute") << qint64(60) << "1:00";
    QTest::newRow("just below an hour") << qint64(3599) << "59:59";
    QTest::newRow("an hour shows its minutes in two digits") << qint64(3600) << "1:00:00";
    QTest::newRow("hours, minutes and seconds") << qint64(3723) << "1:02:03";
    QTest::newRow("past a day, in hours") << qint64(90061) << "25:01:01";
    QTest::newRow("unknown") << qint64(-1) << "-:--";
}

void TestProgressMeter::duration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(formatDuration(seconds), expected);
}

void TestProgressMeter::describedFacts_data()
{
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<qint64>("left");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bytes, speed and time left")
        << qint64(210300000) << qint64(3) << "512.0 MB of 1.1 GB, 210.3 MB/s, 0:03 left";
    QTest::newRow("the bytes alone while the speed is unknown")
        << qint64(-1) << qint64(-1) << "512.0 MB of 1.1 GB";
    QTest::newRow("a run that stands still has a speed but no time left")
        << qint64(0) << qint64(-1) << "512.0 MB of 1.1 GB, 0 bytes/s";
}

void TestProgressMeter::describedFacts()
{
    QFETCH(qint64, speed);
    QFETCH(qint64, left);
    QFETCH(QString, expected);
    ProgressFacts facts;
    facts.done = 512000000;
    facts.total = 1137000000;
    facts.bytesPerSecond = speed;
    facts.secondsLeft = left;
    QCOMPARE(describeProgress(facts), expected);
    QCOMPARE(facts.percent(), 45);
}

void TestProgressMeter::speedFollowsTheLastSecondsNotTheWholeRun()
{
    qint64 now = 1000; // any start: the meter measures spans
    ProgressMeter meter(2000000000, [&now] { return now; });
    meter.setCurrentFile(QStringLiteral("wp-content/uploads/a.jpg"));
    qint64 done = 0;
    // Ten seconds at 100 MB/s, then ten at 10 MB/s, read in steps of 50 ms.
    for (int step = 0; step <= 200; ++step) {
        meter.update(done);
        now += 50;
        done += step < 200 / 2 ? 5000000 : 500000;
    }
    const ProgressFacts facts = meter.facts();
    QCOMPARE(facts.done, qint64(550000000));
    QCOMPARE(facts.total, qint64(2000000000));
    // The average of the whole run would say 55 MB/s.
    QCOMPARE(facts.bytesPerSecond, qint64(10000000));
    // 1450 MB at 10 MB/s.
    QCOMPARE(facts.secondsLeft, qint64(145));
    QCOMPARE(facts.currentFile, QStringLiteral("wp-content/uploads/a.jpg"));

    now += 50;
    meter.update(2000000000);
    QCOMPARE(meter.facts().secondsLeft, qint64(0));
}

void TestProgressMeter::speedAndTimeLeftUnknownUntilTimePasses()
{
    qint64 now = 0;
    ProgressMeter meter(1000, [&now] { return now; });
    QCOMPARE(meter.facts().bytesPerSecond, qint64(-1));
    meter.update(0);
    meter.update(400);
    QCOMPARE(meter.facts().bytesPerSecond, qint64(-1));
    QCOMPARE(meter.facts().secondsLeft, qint64(-1));
    QCOMPARE(describeProgress(meter.facts()), QStringLiteral("400 bytes of 1.0 kB"));
    now = 2;
    meter.update(500);
    QCOMPARE(meter.facts().bytesPerSecond, qint64(250000));
    // The rest, two milliseconds' worth, is rounded up to a second.
    QCOMPARE(meter.facts().secondsLeft, qint64(1));
}

void TestProgressMeter::showsAFewTimesASecondAndOnceAtTheEnd()
{
    qint64 now = 0;
    ProgressMeter meter(1000, [&now] { return now; });
    meter.update(0);
    QVERIFY(meter.due());
    now = ProgressMeter::ShowEveryMs - 1;
    meter.update(100);
    QVERIFY(!meter.due());
    now = ProgressMeter::ShowEveryMs;
    meter.update(200);
    QVERIFY(meter.due());
    QVERIFY(!meter.due());
    // The end is shown at once, and only once.
    now += 1;
    meter.update(1000);
    QVERIFY(meter.due());
    QVERIFY(!meter.due());
    now += 1;
    meter.update(1000);
    QVERIFY(!meter.due());
}

void TestProgressMeter::unknownSizeShowsTheBytesReadAndTheSpeed()
{
    qint64 now = 0;
    ProgressMeter meter(-1, [&now] { return now; });
    meter.update(0);
    QVERIFY(meter.due());
    QCOMPARE(meter.percent(), -1.0f);
    QCOMPARE(describeProgress(meter.facts()), QStringLiteral("0 bytes read"));
    now = 1000;
    meter.update(3000000);
    const ProgressFacts facts = meter.facts();
    QVERIFY(!facts.knowsTotal());
    QCOMPARE(facts.percent(), 0);
    QCOMPARE(facts.bytesPerSecond, qint64(3000000));
    QCOMPARE(facts.secondsLeft, qint64(-1));
    QCOMPARE(describeProgress(facts), QStringLiteral("3.0 MB read, 3.0 MB/s"));
    QCOMPARE(meter.percent(), -1.0f);
    QVERIFY(meter.due());

    // The end tells the size: the last facts are those of a whole archive, shown at once.
    now += 1;
    meter.reachEnd(3000500);
    QCOMPARE(meter.percent(), 100.0f);
    QVERIFY(meter.due());
    QCOMPARE(meter.facts().total, qint64(3000500));
    QCOMPARE(meter.facts().secondsLeft, qint64(0));
    QCOMPARE(meter.facts().percent(), 100);
}

void TestProgressMeter::namedSizeThatIsTooShortIsDroppedNeverPassed_data()
{
    QTest::addColumn<qint64>("named");
    QTest::addColumn<QList<qint64>>("reads");
    QTest::addColumn<QList<float>>("percents");

    QTest::newRow("a size that is right ends at 100")
        << qint64(1000) << QList<qint64>{0, 500, 1000} << QList<float>{0, 50, 100};
    QTest::newRow("a stream longer than its size turns unknown past it")
        << qint64(1000) << QList<qint64>{500, 1000, 1001, 4000} << QList<float>{50, 100, -1, -1};
    QTest::newRow("a stream far longer than its size never shows more than the whole")
        << qint64(10) << QList<qint64>{5, 1000000000} << QList<float>{50, -1};
}

// A download may announce a wrong length: the percentage never passes 100, and from the first
// byte past the named size on the meter shows what it would without one.
void TestProgressMeter::namedSizeThatIsTooShortIsDroppedNeverPassed()
{
    QFETCH(qint64, named);
    QFETCH(QList<qint64>, reads);
    QFETCH(QList<float>, percents);
    qint64 now = 0;
    ProgressMeter meter(named, [&now] { return now; });
    meter.update(0);
    QVERIFY(meter.due());
    for (int i = 0; i < reads.size(); ++i) {
        now += 1;
        meter.update(reads[i]);
        QCOMPARE(meter.percent(), percents[i]);
        // Shown at once when the size turns out short, as at the total; else a few times a second.
        const bool turnsUnknown = percents[i] < 0 && (i == 0 || percents[i - 1] >= 0);
        QCOMPARE(meter.due(), turnsUnknown || (percents[i] == 100 && reads[i] == named));
        const ProgressFacts facts = meter.facts();
        QCOMPARE(facts.total, percents[i] < 0 ? qint64(-1) : named);
        QVERIFY(facts.percent() <= 100);
        QVERIFY(describeProgress(facts).contains(percents[i] < 0 ? " read" : " of "));
    }
    meter.reachEnd(reads.last());
    QCOMPARE(meter.percent(), 100.0f);
    QCOMPARE(meter.facts().total, reads.last());
}

QTEST_GUILESS_MAIN(TestProgressMeter)
#include "tst_progressmeter.moc"
