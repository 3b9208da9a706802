#include "ui/runflow.h"

#include <QMessageBox>
#include <QWidget>

RunFlow::RunFlow(QWidget *shownOn) : QObject(shownOn), window(shownOn) {}

void RunFlow::showSourceFailure(RunFailure failure, const QString &source)
{
    switch (failure) {
    case RunFailure::NotRegularFile:
        QMessageBox::warning(window, tr("Unable to open file"),
                             tr("Unable to open file %1: it is not a regular file.").arg(source));
        break;
    case RunFailure::NotAnArchive:
        QMessageBox::warning(window, tr("Not a WPRESS backup"),
                             tr("%1 is not a WPRESS backup.").arg(source));
        break;
    default: // CannotRead, CannotOpen
        QMessageBox::warning(
            window, tr("Unable to open file"),
            tr("Unable to open file %1 for reading. Fix permissions and try again.").arg(source));
        break;
    }
}

void RunFlow::showWrongPassword()
{
    // Forgotten first: the next run asks again.
    emit passwordForgotten();
    QMessageBox::warning(window, tr("Wrong password"),
                         tr("The password is not correct for this backup."));
}
