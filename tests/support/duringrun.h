#pragma once

#include "ui/mainwindow.h"

#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

// Acts once, as soon as a run of the window is under way (its Open button greyed). Until then
// the run's reads wait, and every read takes pauseMs more: however loaded the machine, the
// action lands while the walk still has entries to read, not after its end, where a stop is
// rightly too late. Installs the window's read hook: construct it before the run starts.
class DuringRun : public QObject
{
public:
    DuringRun(MainWindow &window, std::function<void()> act, int pauseMs = 0)
        : action(std::move(act)), acted(std::make_shared<std::atomic<bool>>(false))
    {
        window.setReadHook([gate = acted, pauseMs] {
            // Bounded, so that a run whose action never comes still ends.
            for (int waited = 0; !gate->load() && waited < 60000; ++waited)
                QThread::msleep(1);
            if (pauseMs > 0)
                QThread::msleep(pauseMs);
        });
        auto *openButton = window.findChild<QPushButton *>("openBackupButton");
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this, openButton] {
            if (openButton->isEnabled())
                return;
            timer.stop();
            action();
            done = true;
            acted->store(true);
        });
        timer.start();
    }

    bool done = false;

private:
    std::function<void()> action;
    std::shared_ptr<std::atomic<bool>> acted; // shared with the hook, which may outlive this
    QTimer timer;
};
