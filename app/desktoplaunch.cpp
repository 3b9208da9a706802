#include "app/desktoplaunch.h"

#include "ui/appdelegate.h"
#include "ui/mainwindow.h"

int runDesktop(QApplication &app, const QString &source, const QString &password)
{
    // Where the window keeps what it remembers (the log's height): ~/.config/Kestrune/kestrune.conf
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationName(QStringLiteral("kestrune"));
    MainWindow window;
    AppDelegate delegate(&window);
    app.installEventFilter(&delegate);
    // Before show(), so that a warning about an unreadable source comes before the window.
    if (!source.isEmpty())
        window.openBackupFile(source);
    if (!password.isEmpty())
        window.setPassword(password);
    window.show();
    // The delegate goes first, then the window: the reverse of their construction.
    return app.exec();
}
