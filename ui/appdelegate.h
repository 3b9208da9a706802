#pragma once

#include <QObject>

class MainWindow;

// Installed on the application object, it hands the desktop's file-open requests to the window.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(MainWindow *mainWindow, QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainWindow *const window; // not owned
};
