/*
 * A dimmed label laid over a scroll area's viewport as its child. It starts hidden, and an event
 * filter on the viewport keeps both the same size.
 */
#include "ui/viewportnotice.h"

#include <QAbstractScrollArea>
#include <QEvent>

ViewportNotice::ViewportNotice(const QString &text, QAbstractScrollArea *view)
    : QLabel(text, view->viewport())
{
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Clicks go through to the view beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette dimmed = palette();
    dimmed.setColor(QPalette::WindowText, dimmed.color(QPalette::PlaceholderText));
    setPalette(dimmed);
    setGeometry(view->viewport()->rect());
    view->viewport()->installEventFilter(this);
    hide();
}

bool ViewportNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        setGeometry(static_cast<QWidget *>(watched)->rect());
    // The resize is observed, not consumed, so the viewport still handles it itself.
    return QLabel::eventFilter(watched, event);
}
