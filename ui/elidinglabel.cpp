#include "ui/elidinglabel.h"

#include <QPainter>
#include <QStyle>
#include <QtMath>

ElidingLabel::ElidingLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidingLabel::setText(const QString &text)
{
    QLabel::setText(text);
    setToolTip(text);
}

QString ElidingLabel::shownText() const
{
    // Line breaks would be drawn as nothing: shown as spaces, the line stays one line.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int width = contentsRect().width();
    const QFontMetrics metrics = fontMetrics();
    QString shown = metrics.elidedText(line, Qt::ElideMiddle, width);
    // elidedText measures the two halves apart and may return a few pixels more than width,
    // which the label's edge then cuts through the last glyph: asked again for less, until the
    // whole line, drawn at its fractional advances, fits.
    const QFontMetricsF exact(font(), this);
    for (int room = width; room > 0 && exact.horizontalAdvance(shown) > width;) {
        room -= qMax(1, qCeil(exact.horizontalAdvance(shown)) - width);
        shown = metrics.elidedText(line, Qt::ElideMiddle, room);
    }
    return shown;
}

QSize ElidingLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3,
                 QLabel::minimumSizeHint().height());
}

void ElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}
