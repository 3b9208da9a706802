/*
 * Holds what the kinds of run share: the texts for an unusable source and the password prompt with
 * its memory of a wrong answer. askAgainAfterWrongPassword() sets a flag that the next
 * askPassword() uses up.
 */
#include "ui/runflow.h"

#include "ui/passwordask.h"

#include <QMessageBox>
#include <QWidget>

RunFlow::RunFlow(QWidget *shownOn) : QObject(shownOn), window(shownOn) {}

QPair<QString, QString> RunFlow::sourceFailureText(RunFailure failure, const QString &source)
{
    switch (failure) {
    case RunFailure::NotRegularFile:
        return {tr("Unable to open file"),
                tr("Unable to open file %1: it is not a regular file.").arg(source)};
    case RunFailure::NotAnArchive:
        return {tr("Not a WPRESS backup"), tr("%1 is not a WPRESS backup.").arg(source)};
    // Any failure without a case above gets the permissions text, so callers should pass source
    // failures only.
    default: // CannotRead, CannotOpen
        return {
            tr("Unable to open file"),
            tr("Unable to open file %1 for reading. Fix permissions and try again.").arg(source)};
    }
}

void RunFlow::showSourceFailure(RunFailure failure, const QString &source)
{
    const QPair<QString, QString> text = sourceFailureText(failure, source);
    QMessageBox::warning(window, text.first, text.second);
}

std::optional<QString> RunFlow::askPassword()
{
    // The flag is cleared as it is read, so one wrong password marks one prompt.
    return askForPassword(window, std::exchange(passwordWasWrong, false));
}

bool RunFlow::askAgainAfterWrongPassword()
{
    emit passwordForgotten();
    passwordWasWrong = true;
    return true;
}
