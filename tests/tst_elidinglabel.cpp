// The one-line label that shortens its text in the middle: what it draws fits its width, to the
// last glyph, whatever the width, the margins and the font.

#include "ui/elidinglabel.h"

#include <QFontMetricsF>
#include <QtTest>

// The one test tries every pixel width from 40 to 639 for twelve lines per font and margin,
// because a rounding error of a single pixel may appear at just a few widths.
class TestElidingLabel : public QObject
{
    Q_OBJECT

private slots:
    void theShownTextFitsEveryWidth_data();
    void theShownTextFitsEveryWidth();
};

void TestElidingLabel::theShownTextFitsEveryWidth_data()
{
    QTest::addColumn<int>("margin"); // on each side
    QTest::addColumn<qreal>("pointSize");

    // A point size of 0 means the font is left as it is.
    QTest::newRow("the label's own font") << 0 << qreal(0);
    QTest::newRow("contents margins") << 6 << qreal(0);
    QTest::newRow("a larger font") << 0 << qreal(13.5);
}

void TestElidingLabel::theShownTextFitsEveryWidth()
{
    QFETCH(int, margin);
    QFETCH(qreal, pointSize);
    ElidingLabel label;
    label.setContentsMargins(margin, 0, margin, 0);
    if (pointSize > 0) {
        QFont font = label.font();
        font.setPointSizeF(pointSize);
        label.setFont(font);
    }
    // Fractional metrics taken for the label itself catch an overhang that whole-pixel widths
    // would round away.
    const QFontMetricsF metrics(label.font(), &label);
    for (int n = 0; n < 12; ++n) {
        const QString line = QStringLiteral("wp-content/uploads/2024/%1/a-very-long-folder-%2/"
                                            "and-a-file-with-a-long-name-number-%3.bin")
                                 .arg(n % 12 + 1)
                                 .arg(QString(n * 3, QLatin1Char('x')))
                                 .arg(n * 7);
        label.setText(line);
        for (int width = 40; width < 640; ++width) {
            // The margins are added on top, so the room for text stays the same: a width of 40
            // with margins of 6 makes a label of 52.
            label.resize(width + 2 * margin, 24);
            const QString shown = label.shownText();
            const int room = label.contentsRect().width();
            QVERIFY2(metrics.horizontalAdvance(shown) <= room,
                     qPrintable(QStringLiteral("%1 wide: %2").arg(room).arg(shown)));
            // A line that fits must be shown unchanged; only one that does not fit may carry the
            // ellipsis.
            if (metrics.horizontalAdvance(line) <= room)
                QCOMPARE(shown, line);
            else
                QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        }
    }
}

QTEST_MAIN(TestElidingLabel)
#include "tst_elidinglabel.moc"
