// The drop zone: which drags it takes, its highlight, its signals and its three looks.

#include "ui/dropoverlay.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// The frame colours are opaque, so pixels are compared with them directly. The fills are
// translucent and must go through tinted first.
const QColor Grey(160, 160, 160);
const QColor Blue(80, 160, 240);
// This is both the colour painted behind the zone and the one tinted mixes with. If the two ever
// differed, every fill comparison would be off.
const QColor Background(255, 255, 255);

// A zone in a white container, as the window shows it, at the zone's minimum height.
struct Fixture
{
    // The container owns the zone through Qt's parent link, so the zone pointer stays valid for
    // the fixture's life and must not be deleted separately.
    QWidget container;
    DropOverlay *zone;

    // The palette is set before the zone is created as a child, and children inherit their
    // parent's palette. The margins are zero, so the zone fills the container and positions in the
    // zone can be worked out from 320 by 140.
    Fixture()
    {
        QPalette palette;
        palette.setColor(QPalette::Window, Background);
        container.setPalette(palette);
        container.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&container);
        layout->setContentsMargins(0, 0, 0, 0);
        zone = new DropOverlay(&container);
        layout->addWidget(zone);
        container.resize(320, 140);
        // The container is not shown, so no show event lays it out. Activating the layout gives
        // the zone its final size at once, before a test reads its rectangle or a pixel.
        container.layout()->activate();
    }

    // Grabbing paints the zone without a visible window. The conversion to RGB32 drops the alpha
    // channel, so pixelColor returns plain colours that near can compare.
    QImage render() { return zone->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The colour a translucent fill gives over the white background.
QColor tinted(const QColor &fill)
{
    // For the fill (120, 120, 120, 40) a is 40 / 255, about 0.157, so each channel becomes 120 *
    // 0.157 + 255 * 0.843, rounded to 234.
    const double a = fill.alphaF();
    auto mix = [a](int over, int under) { return qRound(over * a + under * (1 - a)); };
    return QColor(mix(fill.red(), Background.red()), mix(fill.green(), Background.green()),
                  mix(fill.blue(), Background.blue()));
}

// Each channel must match on its own. The default tolerance of 3 absorbs rounding, yet keeps the
// fills apart: a text at rest gives about (211, 217, 227) and a highlight about (188, 200, 216).
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the given colour inside a rectangle of the image.
int countColour(const QImage &image, const QRect &area, const QColor &colour)
{
    // QRect's bottom and right are the last row and column inside it, so both loops include them.
    // The area has to lie within the image.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), colour, 8))
                ++count;
        }
    }
    return count;
}

// The pixel at (4, 4) lies outside the frame, so it shows nothing but the fill. The highlight's
// fill is the same with and without a text, which lets one colour decide: about (188, 200, 216)
// against (234, 234, 234) for the prompt at rest.
bool isHighlighted(Fixture &fixture)
{
    return near(fixture.render().pixelColor(4, 4), tinted(QColor(40, 80, 130, 80)));
}
} // namespace

// Each test builds its own Fixture, sends events straight to the zone, and then reads the event's
// accepted flag, the recorded signals and the painted pixels. No real drag or visible window takes
// part, so the highlight is judged from the rendering alone.
class TestDropOverlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acceptance_data();
    void acceptance();
    void anAcceptedDragThatLeavesLosesTheHighlight();
    void aRefusedDragKeepsTheHighlightAsItWas();
    void press_data();
    void press();
    void looks_data();
    void looks();

private:
    QTemporaryDir temp;
};

// Qt Test runs this before the data functions, so the folder that one acceptance row names already
// exists. If a check fails here, the tests are not run.
void TestDropOverlay::initTestCase()
{
    QVERIFY(temp.isValid());
    QVERIFY(QDir(temp.path()).mkdir("x.wpress"));
}

void TestDropOverlay::acceptance_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<bool>("accepted");

    // Nothing creates "sub dir", so the accepted rows also show that the file need not exist. The
    // space in the path checks that the URL turns back into the same local path.
    const auto local = [this](const QString &name) {
        return QUrl::fromLocalFile(temp.path() + "/sub dir/" + name);
    };
    QTest::newRow("a .wpress file is accepted")
        << QList<QUrl>{local("site.wpress")} << QString() << true;
    QTest::newRow("a .WPRESS file is accepted")
        << QList<QUrl>{local("SITE.WPRESS")} << QString() << true;
    QTest::newRow("a .Wpress file is accepted")
        << QList<QUrl>{local("site.Wpress")} << QString() << true;
    QTest::newRow("a file whose whole name is .wpress is accepted")
        << QList<QUrl>{local(".wpress")} << QString() << true;
    QTest::newRow("a folder named x.wpress is accepted")
        << QList<QUrl>{QUrl::fromLocalFile(temp.path() + "/x.wpress")} << QString() << true;
    QTest::newRow("a name ending in .wpress.zip is refused")
        << QList<QUrl>{local("site.wpress.zip")} << QString() << false;
    QTest::newRow("a .zip file is refused") << QList<QUrl>{local("site.zip")} << QString() << false;
    QTest::newRow("two archives are refused together")
        << QList<QUrl>{local("a.wpress"), local("b.wpress")} << QString() << false;
    // The text would pass by its ending, but a path given only as text is not a URL.
    QTest::newRow("text without URLs is refused") << QList<QUrl>() << "/tmp/site.wpress" << false;
    // The name fits here as well; what fails is that the URL does not point to a local file.
    QTest::newRow("a web URL is refused")
        << QList<QUrl>{QUrl("https://example.com/site.wpress")} << QString() << false;
}

// The drop is sent even when the enter event was refused, so the zone has to judge the drop's data
// again and cannot rely on an earlier refusal.
void TestDropOverlay::acceptance()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, plainText);
    QFETCH(bool, accepted);

    Fixture fixture;
    QSignalSpy dropped(fixture.zone, &DropOverlay::fileDropped);
    // The events keep only a pointer to this data, so it is declared before them and outlives
    // both.
    QMimeData data;
    // Skipping the empty list means the text row carries no URL data at all, rather than an empty
    // set of URLs.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!plainText.isEmpty())
        data.setText(plainText);

    const QPoint centre = fixture.zone->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.zone, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // This has to be read before the drop is sent, because the drop ends the highlight whether or
    // not it is accepted.
    QCOMPARE(isHighlighted(fixture), accepted);

    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.zone, &drop);
    QCOMPARE(drop.isAccepted(), accepted);
    QVERIFY(!isHighlighted(fixture));
    if (accepted) {
        QCOMPARE(dropped.count(), 1);
        // The signal carries the decoded local path as its first argument, not the URL text.
        QCOMPARE(dropped.first().first().toString(), urls.first().toLocalFile());
    } else {
        QCOMPARE(dropped.count(), 0);
    }
}

void TestDropOverlay::anAcceptedDragThatLeavesLosesTheHighlight()
{
    Fixture fixture;
    QSignalSpy dropped(fixture.zone, &DropOverlay::fileDropped);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a/site.wpress")});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.zone, &enter);
    QVERIFY(isHighlighted(fixture));

    QDragLeaveEvent leave;
    QApplication::sendEvent(fixture.zone, &leave);
    QVERIFY(!isHighlighted(fixture));
    QCOMPARE(dropped.count(), 0);
}

// Two enter events follow each other with no leave between them. The refused one must leave the
// state alone, so the highlight from the good drag is still there afterwards.
void TestDropOverlay::aRefusedDragKeepsTheHighlightAsItWas()
{
    Fixture fixture;
    QMimeData good;
    good.setUrls({QUrl::fromLocalFile("/tmp/a/site.wpress")});
    QMimeData bad;
    bad.setUrls({QUrl::fromLocalFile("/tmp/a/site.zip")});

    QDragEnterEvent enterGood(QPoint(50, 50), Qt::CopyAction, &good, Qt::LeftButton,
                              Qt::NoModifier);
    QApplication::sendEvent(fixture.zone, &enterGood);
    QDragEnterEvent enterBad(QPoint(50, 50), Qt::CopyAction, &bad, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.zone, &enterBad);
    QVERIFY(!enterBad.isAccepted());
    QVERIFY(isHighlighted(fixture));

    // A refused drop still ends the highlight.
    QDropEvent drop(QPoint(50, 50), Qt::CopyAction, &bad, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.zone, &drop);
    QVERIFY(!isHighlighted(fixture));
}

void TestDropOverlay::press_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clicks");

    QTest::newRow("a left press emits clicked") << int(Qt::LeftButton) << 1;
    QTest::newRow("a right press emits nothing") << int(Qt::RightButton) << 0;
    QTest::newRow("a middle press emits nothing") << int(Qt::MiddleButton) << 0;
}

void TestDropOverlay::press()
{
    QFETCH(int, button);
    QFETCH(int, clicks);

    Fixture fixture;
    QSignalSpy clicked(fixture.zone, &DropOverlay::clicked);
    QTest::mousePress(fixture.zone, Qt::MouseButton(button), Qt::NoModifier, QPoint(30, 30));
    QCOMPARE(clicked.count(), clicks); // at the press, before any release
    QTest::mouseRelease(fixture.zone, Qt::MouseButton(button), Qt::NoModifier, QPoint(30, 30));
    QCOMPARE(clicked.count(), clicks);
}

// The fills are listed with their alpha, and looks blends them before comparing. The highlight
// alone picks between the resting fill and the drag fill, while the frame is grey only when there
// is neither a text nor a drag.
void TestDropOverlay::looks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("frame");

    QTest::newRow("the prompt at rest is grey")
        << QString() << false << QColor(120, 120, 120, 40) << Grey;
    QTest::newRow("the prompt under a drag is blue")
        << QString() << true << QColor(40, 80, 130, 80) << Blue;
    QTest::newRow("a text at rest is blue")
        << "site.wpress" << false << QColor(30, 60, 110, 50) << Blue;
    QTest::newRow("a text under a drag only changes the fill")
        << "site.wpress" << true << QColor(40, 80, 130, 80) << Blue;
}

void TestDropOverlay::looks()
{
    QFETCH(QString, text);
    QFETCH(bool, highlighted);
    QFETCH(QColor, fill);
    QFETCH(QColor, frame);

    Fixture fixture;
    fixture.zone->setText(text);
    fixture.zone->setHighlighted(highlighted);
    const QImage image = fixture.render();
    const int w = image.width();
    const int h = image.height();
    // The image is measured in device pixels, so this also fails if the grab is scaled, which
    // would shift every position below.
    QCOMPARE(h, 140);

    // The fill outside the frame and in the middle of the zone, clear of arrow and text.
    QVERIFY(near(image.pixelColor(4, 4), tinted(fill)));
    QVERIFY(near(image.pixelColor(w - 5, h - 5), tinted(fill)));
    QVERIFY(near(image.pixelColor(w / 4, h / 2), tinted(fill)));

    // The dashed frame, 2 pixels wide on the line x = 10 and y = h - 10: dashes and gaps.
    const int onLeft = countColour(image, QRect(9, 25, 2, h - 50), frame);
    // The strip holds 2 * 90 = 180 pixels. A solid line would fill them all and a missing one
    // none, so the two bounds together demand both dashes and gaps.
    QVERIFY2(onLeft > 10 && onLeft < 2 * (h - 50), qPrintable(QString::number(onLeft)));
    QVERIFY(countColour(image, QRect(25, h - 11, w - 50, 2), frame) > 10);
    QVERIFY(near(image.pixelColor(10, 9), tinted(fill))); // no frame above its top-left corner

    const int cx = (w - 1) / 2;
    const int cy = (h - 1) / 2;
    // With a size of 320 by 140, cx is 159 and cy is 69, so this band covers rows 91 to 120. The
    // bottom frame line lies on rows 129 and 130.
    const QRect promptArea(20, cy + 22, w - 40, 30); // the prompt's band, inside the frame
    if (text.isEmpty()) {
        QVERIFY(near(image.pixelColor(cx, cy - 14), frame));
        // Antialiasing blends the barb with the fill, hence the wide tolerance. Grey 160 with 40
        // to spare reaches 200, still short of the resting fill's 234.
        QVERIFY(near(image.pixelColor(cx - 6, cy - 28), frame, 40)); // a barb, antialiased
        QVERIFY(near(image.pixelColor(cx + 6, cy - 28), frame, 40));
        QVERIFY(countColour(image, promptArea, frame) > 20);
        // Nothing below the prompt but the frame.
        QCOMPARE(countColour(image, QRect(20, cy + 52, w - 40, h - 12 - (cy + 52)), frame), 0);
        QVERIFY(cy + 51 < h - 10);
    } else {
        QVERIFY(near(image.pixelColor(cx, cy - 14), tinted(fill))); // no arrow
        // Bold text, always blue, centred: no text in the prompt's lower band.
        QVERIFY(countColour(image, QRect(26, 18, w - 52, h - 36), Blue) > 30);
        // A text replaces the prompt rather than joining it, so the band where the prompt would
        // stand must hold no blue.
        QCOMPARE(countColour(image, promptArea, Blue), 0);
    }
}

// Widgets can only be created under a QApplication, which this main function sets up before it
// runs the slots.
QTEST_MAIN(TestDropOverlay)
#include "tst_dropoverlay.moc"
