#pragma once

#include <QLabel>
#include <QString>

// A one-line label that never widens its window: a text too long for it is shortened in the
// middle, where a path or a message loses the least, and the whole text is its tooltip. text()
// stays the whole text.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    // The text as drawn at the label's present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
