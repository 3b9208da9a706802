#pragma once

// What window tests measure and keep of a window: the longest hold of its thread, and screenshots.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

// The longest time the window's thread went without handling a zero-interval timer.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        clock.start();
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this,
                [this] { longest = qMax(longest, clock.restart()); });
        timer.start();
    }
    qint64 longest = 0;

private:
    QElapsedTimer clock;
    QTimer timer;
};

// With KESTRUNE_SCREENSHOTS set to a folder, saves what the widget's window shows there, to be
// looked at.
inline void saveShot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("KESTRUNE_SCREENSHOTS");
    if (!folder.isEmpty())
        widget->window()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
