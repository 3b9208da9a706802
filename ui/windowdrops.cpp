#include "ui/windowdrops.h"

#include "ui/dropoverlay.h"

#include <QApplication>
#include <QDropEvent>
#include <QWidget>

WindowDrops::WindowDrops(QWidget *dropTarget) : QObject(dropTarget), window(dropTarget)
{
    // A drag is offered to the widget under it, or to the nearest parent that takes drops: the
    // window takes them, so that every drag reaches a widget of it. Widgets that take drops of
    // their own (a text field) are met first, hence a filter on the application rather than on
    // the window alone.
    window->setAcceptDrops(true);
    qApp->installEventFilter(this);
}

WindowDrops::~WindowDrops()
{
    qApp->removeEventFilter(this);
}

bool WindowDrops::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != window || qobject_cast<DropOverlay *>(widget))
        return false;
    auto *drag = static_cast<QDropEvent *>(event);
    const QString path = DropOverlay::acceptablePath(drag->mimeData());
    if (path.isEmpty())
        return false;
    if (type == QEvent::Drop)
        emit fileDropped(path);
    drag->acceptProposedAction();
    return true;
}
