#pragma once

#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

// Lets the window's run go on to its end, and any run that follows it (a rescue), until its
// outcome has been shown; boxes it shows are answered meanwhile (by a ModalAnswerer). The window is
// looked at between events only, never from inside a box its outcome shows: a rescue chosen there
// is already going when it is looked at. @return false when a run still goes after timeoutMs.
inline bool waitForRun(const MainWindow &window, int timeoutMs = 300000)
{
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
    deadline.start(timeoutMs);
    while (window.isRunning() && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !window.isRunning();
}
