#include "ui/appdelegate.h"

#include "ui/mainwindow.h"

#include <QFileOpenEvent>

AppDelegate::AppDelegate(MainWindow *mainWindow, QObject *parent)
    : QObject(parent), window(mainWindow)
{
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the application passes here: one comparison for all but file-open requests.
    if (event->type() == QEvent::FileOpen) {
        // The path is not checked here: openBackupFile reports what it can't read.
        window->openBackupFile(static_cast<QFileOpenEvent *>(event)->file());
        return true;
    }
    return QObject::eventFilter(watched, event);
}
