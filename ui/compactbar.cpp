#include "ui/compactbar.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace {
constexpr int Padding = 8; // around the text, inside the frame
constexpr int Gap = 12;    // between the name and its facts

QFont nameFont(const QWidget &widget)
{
    QFont font = widget.font();
    font.setPointSize(11);
    font.setWeight(QFont::Bold);
    return font;
}
} // namespace

int compactBarHeight(const QWidget &widget)
{
    return QFontMetrics(nameFont(widget)).height() + 2 * Padding + 2;
}

void drawCompactBar(QPainter &painter, const QWidget &widget, const QString &name,
                    const QStringList &facts, bool highlighted)
{
    // The accent of the full drop zone, so that the bar reads as the same place grown small.
    const QColor accent(80, 160, 240);
    const QColor fill = highlighted ? QColor(40, 80, 130, 80) : QColor(30, 60, 110, 50);
    const QRectF frame = QRectF(widget.rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(accent, highlighted ? 2.0 : 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, 6.0, 6.0);

    const QRect text = widget.rect().adjusted(Padding + 4, Padding, -(Padding + 4), -Padding);
    const QFont bold = nameFont(widget);
    QFont plain = widget.font();
    plain.setPointSize(10);
    const QString factLine = facts.join(QStringLiteral("  \u00b7  "));
    const QFontMetrics boldMetrics(bold);
    const QFontMetrics plainMetrics(plain);
    // The facts keep their room first: they are short, while a name may be any length.
    const int factWidth = factLine.isEmpty() ? 0 : plainMetrics.horizontalAdvance(factLine);
    const int nameRoom = qMax(text.width() / 3, text.width() - factWidth - Gap);
    const QString shownName = boldMetrics.elidedText(name, Qt::ElideMiddle, nameRoom);
    const int nameWidth = boldMetrics.horizontalAdvance(shownName);

    painter.setFont(bold);
    painter.setPen(accent);
    painter.drawText(QRect(text.left(), text.top(), nameWidth, text.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shownName);
    if (factLine.isEmpty())
        return;
    const int factsLeft = text.left() + nameWidth + Gap;
    painter.setFont(plain);
    painter.setPen(widget.palette().color(QPalette::WindowText));
    painter.drawText(QRect(factsLeft, text.top(), text.right() - factsLeft, text.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     plainMetrics.elidedText(factLine, Qt::ElideRight, text.right() - factsLeft));
}
