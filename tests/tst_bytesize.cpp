// Byte counts as the faces show them to people: decimal units, one decimal, rounded.

#include "archive/run/bytesize.h"
#include "archive/run/spacecheck.h"

#include <QtTest>

// Pins two global functions, byteSizeText() and spaceFigures(), to exact strings. Each _data slot
// lists the rows, and Qt Test runs the slot of the same name once per row. The first pair covers
// unit limits, rounding and negative counts. The second covers the needed and available figures of
// a SpaceCheck, joined with a comma so that one column holds both.
class TestByteSize : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void spaceFigures_data();
    void spaceFigures();
};

void TestByteSize::text_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing") << qint64(0) << "0 bytes";
    QTest::newRow("one byte is singular") << qint64(1) << "1 byte";
    QTest::newRow("below a kilobyte in bytes") << qint64(999) << "999 bytes";
    QTest::newRow("a kilobyte is a thousand bytes") << qint64(1000) << "1.0 kB";
    QTest::newRow("rounded to the nearest tenth") << qint64(1149) << "1.1 kB";
    QTest::newRow("a half tenth rounds up") << qint64(1150) << "1.2 kB";
    // Rounding can change the unit: 999950 bytes are 999.95 kB, which would read 1000.0 kB and so
    // becomes 1.0 MB.
    QTest::newRow("what rounds to a thousand goes to the next unit") << qint64(999950) << "1.0 MB";
    QTest::newRow("just below that stays") << qint64(999949) << "999.9 kB";
    QTest::newRow("the issue's example") << qint64(512000000) << "512.0 MB";
    QTest::newRow("gigabytes") << qint64(1100000000) << "1.1 GB";
    QTest::newRow("terabytes") << qint64(2500000000000) << "2.5 TB";
    QTest::newRow("the largest count") << std::numeric_limits<qint64>::max() << "9.2 EB";
    QTest::newRow("a negative count shows as nothing") << qint64(-5) << "0 bytes";
}

void TestByteSize::text()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(byteSizeText(bytes), expected);
}

void TestByteSize::spaceFigures_data()
{
    QTest::addColumn<qint64>("needed");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<QString>("expected"); // "needed, available"

    QTest::newRow("figures that read apart stay rounded")
        << qint64(3000000) << qint64(2100000) << "3.0 MB, 2.1 MB";
    // Both counts round to 2.1 MB, which would hide the 53 bytes that are lacking, so both are
    // expected in plain bytes.
    QTest::newRow("figures that round alike are given exactly")
        << qint64(2097205) << qint64(2097152) << "2097205 bytes, 2097152 bytes";
    QTest::newRow("one byte free") << qint64(2) << qint64(1) << "2 bytes, 1 byte";
}

// What a refusal for lack of space says never reads as enough.
void TestByteSize::spaceFigures()
{
    QFETCH(qint64, needed);
    QFETCH(qint64, available);
    QFETCH(QString, expected);
    SpaceCheck space;
    space.needed = needed;
    space.available = available;
    // The leading :: is needed because the test slot of the same name hides the global function
    // inside this class.
    const SpaceFigures figures = ::spaceFigures(space);
    QCOMPARE(figures.needed + QStringLiteral(", ") + figures.available, expected);
}

QTEST_APPLESS_MAIN(TestByteSize)
#include "tst_bytesize.moc"
