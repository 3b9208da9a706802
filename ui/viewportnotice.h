#pragma once

#include <QLabel>

class QAbstractScrollArea;

// A line shown in the middle of a view's empty viewport ("No matches"), following its size.
class ViewportNotice : public QLabel
{
    Q_OBJECT

public:
    ViewportNotice(const QString &text, QAbstractScrollArea *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
