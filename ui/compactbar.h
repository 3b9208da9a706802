#pragma once

#include <QString>
#include <QStringList>

class QPainter;
class QWidget;

// The loaded archive as one line across the top of the window: its name in bold, then its facts
// (size, encrypted, compression) in the window's text colour, the name shortened in the middle
// when the line is too narrow. Drawn over the whole of widget.
void drawCompactBar(QPainter &painter, const QWidget &widget, const QString &name,
                    const QStringList &facts, bool highlighted);

// The height the line needs in widget's font, at any scale.
int compactBarHeight(const QWidget &widget);
