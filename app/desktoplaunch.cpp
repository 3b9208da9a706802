#include "app/desktoplaunch.h"

#include <QMainWindow>

int runDesktop(QApplication &app, const QString &source, const QString &password)
{
    Q_UNUSED(source);
    Q_UNUSED(password);
    QMainWindow window;
    window.show();
    return app.exec();
}
