// A restore run of the window: the session does the work and keeps the folder as it was until the
// whole backup has been read; this asks what only the user can answer and shows the outcome.

#include "ui/restoreflow.h"

#include "archive/output/errortext.h"
#include "archive/run/restorepreview.h"
#include "ui/contentsview.h"
#include "ui/restoredialog.h"
#include "ui/runjob.h"

#include <QApplication>
#include <QMessageBox>

RestoreFlow::RestoreFlow(QWidget *shownOn, const ContentsView &chosenFrom)
    : RunFlow(shownOn), contents(chosenFrom)
{
}

// Asks what has to be asked, then fills in base for a run into the folder. Every early return
// gives nothing, which calls the run off. setFolder() has to come first, since the folder is used
// as it stands.
std::optional<ExtractionSession::Request> RestoreFlow::request(ExtractionSession::Request base)
{
    // A run asked again after a wrong password keeps the choice made for it.
    if (!std::exchange(askedAgain, false)) {
        // The preview runs on this thread and may take a while, hence the wait cursor. It is
        // restored before any box opens, so the user never answers a dialog under it.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const RestorePreview preview = previewRestore(folder, contents.pathsOfRun());
        QApplication::restoreOverrideCursor();
        if (preview.error != 0) {
            QMessageBox::warning(
                window, tr("Unable to restore"),
                tr("Unable to restore into %1: %2.").arg(folder, errorText(preview.error)));
            return std::nullopt;
        }
        RestoreDialog dialog(folder, preview, window);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // Kept in a member, not a local, so that a repeat after a wrong password can use it
        // without showing the dialog again.
        existing = dialog.existingFiles();
    }
    // Remembered because the outcome arrives later without the request, and showSourceFailure()
    // has to name the file.
    source = base.source;
    base.destination = folder;
    base.inPlace = true;
    base.existingFiles = existing;
    // Read afresh on every call, a repeated run included, so only the replace-or-keep answer
    // carries over.
    base.chosenPaths = contents.chosenPaths();
    return base;
}

// No is the default button, and any answer but Yes, closing the box included, lets the run go on.
bool RestoreFlow::askToStop()
{
    return QMessageBox::question(window, tr("Restore running"),
                                 tr("A restore is running. Stop it? The folder is left as it was."),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Returns true only after a wrong password, to have the run started again; success and all other
// failures end here with false.
bool RestoreFlow::present(const RunJob &job, const RunOutcome &outcome)
{
    // This has to come before showFailure(), whose default branch would report a wrong password as
    // a failed restore instead of asking again.
    if (outcome.failure == RunFailure::WrongPassword) {
        askedAgain = true;
        return askAgainAfterWrongPassword();
    }
    if (!outcome.succeeded())
        return showFailure(outcome, job.lastError());
    const PlacingOutcome &placing = outcome.placing;
    emit note(tr("Restored into %1: %L2 added, %L3 replaced, %L4 kept.")
                  .arg(folder)
                  .arg(placing.added)
                  .arg(placing.replaced)
                  .arg(placing.kept));
    // Sent even when some files were skipped, and before the warning box, so receivers need not
    // wait for the user to close it.
    emit restored(folder);
    // Files refused a place are among the walk's skipped ones.
    const int skipped = outcome.walk.skipped.size();
    if (skipped > 0)
        QMessageBox::warning(
            window, tr("Restored with problems"),
            tr("%L1 files could not be restored; the log says which and why.").arg(skipped));
    return false;
}

// Cases that return from the switch leave the password alone. Whatever is not listed falls through
// to the general message below.
bool RestoreFlow::showFailure(const RunOutcome &outcome, const QString &lastError)
{
    switch (outcome.failure) {
    case RunFailure::Stopped:
        // A stop during placing may leave some files in the folder, so the note gives the numbers,
        // such as 40 of 100; an earlier stop is reported as a plain cancel.
        if (outcome.placing.interrupted)
            emit note(tr("Restore stopped while its files were put in place: %L1 of %L2 are in "
                         "%3.")
                          .arg(outcome.placing.placed())
                          .arg(outcome.placing.files)
                          .arg(folder));
        else
            emit note(tr("Restore cancelled; %1 was left as it was.").arg(folder));
        return false;
    case RunFailure::PasswordRequired: // the prompt was cancelled
        emit note(tr("No password was given: nothing was extracted."));
        return false;
    case RunFailure::NotRegularFile:
    case RunFailure::NotAnArchive:
    case RunFailure::CannotRead:
    case RunFailure::CannotOpen:
        showSourceFailure(outcome.failure, source);
        return false;
    case RunFailure::CannotExtractInto:
    case RunFailure::CannotCreateFolder:
        QMessageBox::warning(window, tr("Unable to restore"), folderErrorMessage(outcome));
        return false;
    default:
        break;
    }
    // Sent before the box opens; the next run will ask for the password instead of repeating one
    // that may have caused the failure.
    emit passwordForgotten();
    QString message = tr("The restore failed; nothing in %1 was changed.").arg(folder);
    // The last error the job reported is preferred, with the walk's own message as the fallback.
    // If both are empty, the box shows the first sentence alone.
    const QString reason = lastError.isEmpty() ? outcome.walk.brokenMessage : lastError;
    if (!reason.isEmpty())
        message += QLatin1String("\n\n") + reason;
    QMessageBox::warning(window, tr("Restore failed"), message);
    return false;
}

// Exists and None have no wording of their own here and get the general sentence at the end, as
// would any value without a case. Only Other carries a text from the outcome.
QString RestoreFlow::folderErrorMessage(const RunOutcome &outcome) const
{
    switch (outcome.folderError) {
    case FolderError::NoDestination:
        return tr("Unable to restore into %1: the folder does not exist.").arg(folder);
    case FolderError::NotAFolder:
        return tr("Unable to restore into %1: it is not a folder.").arg(folder);
    case FolderError::PermissionDenied:
        return tr("Unable to restore into %1: permission denied.").arg(folder);
    case FolderError::Other:
        return tr("Unable to restore into %1: %2.").arg(folder, outcome.folderErrorText);
    case FolderError::Exists:
    case FolderError::None:
        break;
    }
    return tr("Unable to restore into %1.").arg(folder);
}
