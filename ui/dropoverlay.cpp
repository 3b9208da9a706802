/*
 * Draws the area that prompts for a backup or names the loaded one, and turns a left click or a
 * dropped file into a signal for the window to act on. The setters store what is to be shown and
 * schedule a repaint; paintEvent reads those fields and draws a compact bar, the text with its
 * detail, or the arrow and prompt. A drag is checked by acceptablePath when it enters and again
 * when it is dropped, with the highlight on in between.
 */
#include "ui/dropoverlay.h"

#include "ui/compactbar.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <utility>

namespace {
constexpr int FullHeight = 140;
} // namespace

// Only the name is looked at: whether the entry exists or is a folder is for the receiver to find
// out.
QString DropOverlay::acceptablePath(const QMimeData *data)
{
    const QList<QUrl> urls = data->urls();
    // Data without URLs gives an empty list and fails here too. Several files are turned down
    // together rather than cut to the first.
    if (urls.size() != 1)
        return QString();
    // Empty for a URL that is not a local file, so a web link ending in .wpress fails the suffix
    // test below.
    const QString path = urls.first().toLocalFile();
    return path.endsWith(QLatin1String(".wpress"), Qt::CaseInsensitive) ? path : QString();
}

DropOverlay::DropOverlay(QWidget *parent) : QWidget(parent), highlighted(false)
{
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(FullHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DropOverlay::setText(QString newText)
{
    text = std::move(newText);
    update();
}

void DropOverlay::setDetail(const QString &detail)
{
    detailText = detail;
    update();
}

void DropOverlay::setSizeText(const QString &size)
{
    sizeLine = size;
    update();
}

void DropOverlay::setCompact(bool on)
{
    compact = on;
    if (on) {
        setFixedHeight(compactBarHeight(*this));
        setToolTip(tr("Click, or drop a .wpress file anywhere in the window, to open another "
                      "backup"));
    } else {
        // setFixedHeight pinned both the minimum and the maximum, so both are set again; with the
        // old maximum left, the zone could not grow back.
        setMinimumHeight(FullHeight);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setToolTip(QString());
    }
    update();
}

void DropOverlay::setHighlighted(bool on)
{
    highlighted = on;
    update();
}

void DropOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void DropOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (compact) {
        QStringList facts;
        for (const QString &fact : {sizeLine, detailText}) {
            if (!fact.isEmpty())
                facts << fact;
        }
        drawCompactBar(painter, *this, text, facts, highlighted);
        return;
    }

    QColor fill(120, 120, 120, 40);
    QColor accent(160, 160, 160);
    // A drag over the zone outranks a loaded archive, so the highlight shows in either state.
    if (highlighted) {
        fill = QColor(40, 80, 130, 80);
        accent = QColor(80, 160, 240);
    } else if (!text.isEmpty()) {
        fill = QColor(30, 60, 110, 50);
        accent = QColor(80, 160, 240);
    }
    const int w = width();
    const int h = height();

    // No background of our own: the translucent fill tints what the window shows behind.
    painter.fillRect(rect(), fill);

    QPen framePen(QBrush(accent), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // The pattern counts in pen widths: at width 2 a dash is 16 pixels and a gap 10, before the
    // square caps lengthen each dash by a pixel at both ends.
    framePen.setDashPattern({8, 5});
    painter.setPen(framePen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(10.0, 10.0, w - 20, h - 20), 10.0, 10.0, Qt::AbsoluteSize);

    QFont textFont = font();
    textFont.setPointSize(11);
    if (!text.isEmpty()) {
        textFont.setWeight(QFont::Bold);
        painter.setFont(textFont);
        painter.setPen(QColor(80, 160, 240));
        if (detailText.isEmpty()) {
            painter.drawText(QRect(26, 18, w - 52, h - 36), Qt::AlignCenter | Qt::TextWordWrap,
                             text);
            return;
        }
        // The text and the detail below it, centred together.
        QFont detailFont = font();
        detailFont.setPointSize(10);
        const QRect area(26, 18, w - 52, h - 36);
        const int gap = 6;
        // Measured with the same width and wrapping as the drawing below, so the heights hold for
        // text that breaks into several lines.
        const QRect textRect =
            QFontMetrics(textFont).boundingRect(area, Qt::AlignHCenter | Qt::TextWordWrap, text);
        const QRect detailRect =
            QFontMetrics(detailFont)
                .boundingRect(area, Qt::AlignHCenter | Qt::TextWordWrap, detailText);
        // At height 140 the area is 104 high; a text of 18 and a detail of 16 leave (104 - 18 - 6
        // - 16) / 2 = 32 above them. A block too tall for the area starts at its top edge instead
        // of above it.
        const int top =
            area.top() +
            qMax(0, (area.height() - textRect.height() - gap - detailRect.height()) / 2);
        painter.drawText(QRect(area.left(), top, area.width(), textRect.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
        painter.setFont(detailFont);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(
            QRect(area.left(), top + textRect.height() + gap, area.width(), detailRect.height()),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, detailText);
        return;
    }

    // The arrow and the prompt hang on this centre by fixed offsets. At height 140, cy is 69: the
    // arrow runs from 35 to 75 and the prompt's box from 91 to 121, inside the frame's lower edge
    // at 130.
    const int cx = (w - 1) / 2;
    const int cy = (h - 1) / 2;
    painter.setPen(QPen(QBrush(accent), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPoint(cx, cy - 34), QPoint(cx, cy + 6));
    painter.drawLine(QPoint(cx, cy - 34), QPoint(cx - 12, cy - 22));
    painter.drawLine(QPoint(cx, cy - 34), QPoint(cx + 12, cy - 22));

    painter.setFont(textFont);
    painter.setPen(accent);
    painter.drawText(QRect(0, cy + 22, w, 30), Qt::AlignHCenter | Qt::AlignTop,
                     tr("Drop .wpress file here"));
}

void DropOverlay::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls() || acceptablePath(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    setHighlighted(true);
    event->acceptProposedAction();
}

void DropOverlay::dragLeaveEvent(QDragLeaveEvent *)
{
    setHighlighted(false);
}

void DropOverlay::dropEvent(QDropEvent *event)
{
    // No leave event follows a drop, so the highlight is taken off here, whether or not the drop
    // is accepted.
    setHighlighted(false);
    const QString path = acceptablePath(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    // The window opens the archive (or warns) inside the drop, before the drop is accepted.
    emit fileDropped(path);
    event->acceptProposedAction();
}
