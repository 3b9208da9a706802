// An extraction run of the window: the session does the work; this asks what only the user can
// answer and shows what the session reports.

#include "ui/extractionflow.h"

#include "ui/contentsview.h"
#include "ui/rescuebox.h"
#include "ui/runjob.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

// The contents view is kept by reference and read anew for each request, so it must outlive this
// flow.
ExtractionFlow::ExtractionFlow(QWidget *shownOn, const ContentsView &chosenFrom)
    : RunFlow(shownOn), contents(chosenFrom)
{
}

// Completes the window's request with the destination, the selection and the rescue flag. An empty
// result means the window starts no run. It is called again when present returns true, so the
// destination stays set for the repeated run.
std::optional<ExtractionSession::Request> ExtractionFlow::request(ExtractionSession::Request base)
{
    base.destination = destination;
    // The selection of the contents tree, as it is now; nothing selected: every entry.
    base.chosenPaths = contents.chosenPaths();
    // Read and cleared in one step: the run after a rescue is an ordinary one unless a rescue is
    // asked for again.
    base.rescue = std::exchange(rescueNext, false);
    source = base.source;
    // Too little room is the user's call, asked before anything is made; a rescue cannot know
    // what it will write.
    if (!base.rescue && !roomForRun(base))
        return std::nullopt;
    return base;
}

// No is the default, so a stray Enter keeps the run going. The box has its own event loop, and the
// run may end while it is open; the window then holds the outcome back until this has returned.
bool ExtractionFlow::askToStop()
{
    return QMessageBox::question(
               window, tr("Extraction running"),
               tr("An extraction is running. Stop it and remove the partly extracted folder?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Takes the outcomes that have an answer of their own first, then the refusals, then what came of
// the walk. Returning true makes the window start this flow again through request, with the
// password or the rescue flag as they then are.
bool ExtractionFlow::present(const RunJob &job, const RunOutcome &outcome)
{
    const QString &outputPath = job.outputFolder();
    if (outcome.failure == RunFailure::Stopped) {
        emit note(tr("Extraction cancelled; the partly extracted folder %1 was removed.")
                      .arg(outputPath));
        return false;
    }
    if (outcome.failure == RunFailure::WrongPassword)
        return askAgainAfterWrongPassword();
    if (outcome.failure == RunFailure::MissingEndOfFileMarker)
        return offerRescueOfRun(
            tr("Corrupted backup file"),
            tr("The backup file is corrupted. It is missing the end of the file."));
    // A run that never walked stops here even when showRefusal had nothing to say, so the code
    // below deals only with runs that got as far as the archive's entries.
    if (showRefusal(outcome, outputPath) || !job.walked())
        return false;
    if (outcome.succeeded()) {
        showExtracted(outcome, outputPath);
        return false;
    }
    return showFailure(outcome, job.lastError());
}

bool ExtractionFlow::roomForRun(const ExtractionSession::Request &request)
{
    // Reads the headers alone, and only when a test has not found the real sizes.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const SpaceCheck space = ExtractionSession::spaceFor(request, contents.knownSizeOfChosen());
    // Restored before the box opens, or the user would have to answer it under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (space.enough())
        return true;
    const SpaceFigures figures = spaceFigures(space);
    QMessageBox box(QMessageBox::Warning, tr("Not enough space"),
                    tr("Not enough space in %1: the backup needs %2, %3 is free.")
                        .arg(space.folder, figures.needed, figures.available),
                    QMessageBox::Cancel, window);
    box.setObjectName(QStringLiteral("spaceBox"));
    box.setInformativeText(
        space.exact ? tr("Extract anyway? The extraction stops if the disk fills up.")
                    : tr("The size is estimated from the stored size; Test finds the exact one. "
                         "Extract anyway? The extraction stops if the disk fills up."));
    QPushButton *anyway = box.addButton(tr("Extract anyway"), QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // The added button has no standard code for exec to return, so the clicked button itself is
    // compared. Closing the box or pressing Esc counts as Cancel and gives false.
    return box.clickedButton() == anyway;
}

bool ExtractionFlow::showRefusal(const RunOutcome &outcome, const QString &outputPath)
{
    // Without a default case, a compiler that checks enum switches can point out a newly added
    // failure. Of the values that give false, Broken and DiskFull are left for showFailure, while
    // present has dealt with Stopped and MissingEndOfFileMarker before calling this.
    switch (outcome.failure) {
    case RunFailure::None:
    case RunFailure::Broken:
    case RunFailure::DiskFull:
    case RunFailure::Stopped:
    case RunFailure::MissingEndOfFileMarker:
        return false;
    case RunFailure::CannotCreateFolder:
    case RunFailure::CannotExtractInto:
        QMessageBox::warning(window, tr("Unable to create directory"),
                             folderErrorMessage(outcome, outputPath));
        return true;
    case RunFailure::NotRegularFile:
    case RunFailure::NotAnArchive:
    case RunFailure::CannotRead:
    case RunFailure::CannotOpen:
        showSourceFailure(outcome.failure, source);
        return true;
    case RunFailure::PasswordRequired: // the prompt was cancelled
        emit note(tr("No password was given: nothing was extracted."));
        return true;
    case RunFailure::NotEnoughSpace: {
        const SpaceFigures figures = spaceFigures(outcome.space);
        QMessageBox::warning(window, tr("Not enough space"),
                             tr("Not enough space in %1: the backup needs %2, %3 is free.")
                                 .arg(outcome.space.folder, figures.needed, figures.available));
        return true;
    }
    case RunFailure::WrongPassword: // asked again
        return true;
    }
    return false;
}

void ExtractionFlow::showExtracted(const RunOutcome &outcome, const QString &outputPath)
{
    // Sent before any box opens, so the window already names the folder and offers to open it
    // while the user reads the message.
    emit extracted(outputPath, outcome.rescued);
    if (outcome.rescued) {
        showRescueAccount(window, outputPath, outcome.rescue);
        return;
    }
    // With 3 entries skipped out of 120, the box says that 3 of 120 files could not be extracted.
    // A rescue has returned above, as its own account takes the place of this warning.
    if (outcome.skippedSome())
        QMessageBox::warning(
            window, tr("Extracted with problems"),
            tr("%1 of %2 files could not be extracted; the log says which and why.")
                .arg(outcome.walk.skipped.size())
                .arg(outcome.walk.entries));
}

bool ExtractionFlow::showFailure(const RunOutcome &outcome, const QString &lastError)
{
    // The window drops its password on this signal, so a doubtful one is not carried into the next
    // run, including a rescue accepted below.
    emit passwordForgotten();
    // A password is in doubt only where the archive has one.
    QString message = outcome.options.encrypted
                          ? tr("The backup file extraction failed. The file may be corrupted or "
                               "the password may be incorrect.")
                          : tr("The backup file extraction failed. The file may be corrupted.");
    if (!lastError.isEmpty())
        message += QLatin1String("\n\n") + lastError;
    // Only a broken archive leads to the offer of a rescue; a full disk, for one, ends with the
    // message.
    if (outcome.failure != RunFailure::Broken) {
        QMessageBox::warning(window, tr("Extraction failed"), message);
        return false;
    }
    return offerRescueOfRun(tr("Extraction failed"), message);
}

bool ExtractionFlow::offerRescueOfRun(const QString &title, const QString &text)
{
    // Assigned rather than only set, so declining also clears the flag. Accepting passes true up
    // through present, and the request for the repeated run uses the flag up.
    rescueNext = offerRescue(window, title, text);
    return rescueNext;
}

QString ExtractionFlow::folderErrorMessage(const RunOutcome &outcome, const QString &outputPath)
{
    switch (outcome.folderError) {
    case FolderError::Exists:
        return tr("Unable to create directory %1: it already exists. Choose another folder, or "
                  "move the existing one away.")
            .arg(outputPath);
    case FolderError::NoDestination:
        return tr("Unable to create directory %1: the destination folder does not exist.")
            .arg(outputPath);
    case FolderError::Other:
        // Both texts go in through one arg call, so a %2 within the path is not taken for a place
        // marker.
        return tr("Unable to create directory %1: %2.").arg(outputPath, outcome.folderErrorText);
    case FolderError::NotAFolder:
    case FolderError::PermissionDenied:
    case FolderError::None:
        break;
    }
    return tr("Unable to create directory %1. Fix permissions and try again.").arg(outputPath);
}
