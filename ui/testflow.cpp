// A test run of the window: the whole archive decoded on the run's thread, nothing written; the
// real sizes go to the contents tree, the verdict to its status line.

#include "ui/testflow.h"

#include "ui/contentsview.h"
#include "ui/runjob.h"

#include <QAbstractButton>
#include <QMessageBox>

TestFlow::TestFlow(QWidget *shownOn, ContentsView &shownIn, QAbstractButton &extract)
    : RunFlow(shownOn), contents(shownIn), extractButton(extract)
{
}

std::optional<ExtractionSession::Request> TestFlow::request(ExtractionSession::Request base)
{
    base.mode = RunMode::Test;
    base.countSizes = true;
    source = base.source;
    extractWasEnabled = extractButton.isEnabled();
    return base;
}

bool TestFlow::askToStop()
{
    return QMessageBox::question(
               window, tr("Test running"), tr("A test of the backup is running. Stop it?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool TestFlow::present(const RunJob &job, const RunOutcome &outcome)
{
    // A test leaves Extract as it found it: after a successful extraction it stays off.
    extractButton.setEnabled(extractWasEnabled);
    if (outcome.failure == RunFailure::WrongPassword)
        return askAgainAfterWrongPassword();
    if (!showRefusal(outcome))
        showVerdict(outcome, job.lastError());
    return false;
}

bool TestFlow::showRefusal(const RunOutcome &outcome)
{
    switch (outcome.failure) {
    case RunFailure::Stopped:
        emit note(tr("Test cancelled."));
        return true;
    case RunFailure::NotRegularFile:
    case RunFailure::NotAnArchive:
    case RunFailure::CannotRead:
    case RunFailure::CannotOpen:
        showSourceFailure(outcome.failure, source);
        return true;
    case RunFailure::CannotCreateFolder: // a test makes no folder and needs no space
    case RunFailure::CannotExtractInto:
    case RunFailure::NotEnoughSpace:
    case RunFailure::WrongPassword: // asked again
        return true;
    case RunFailure::PasswordRequired: // the prompt was cancelled
        emit note(tr("No password was given: nothing was tested."));
        return true;
    case RunFailure::MissingEndOfFileMarker:
        QMessageBox::warning(window, tr("Corrupted backup file"),
                             tr("The backup file is corrupted. It is missing the end of the "
                                "file."));
        return true;
    case RunFailure::None:
    case RunFailure::Broken:
    case RunFailure::DiskFull:
        break;
    }
    return false;
}

void TestFlow::showVerdict(const RunOutcome &outcome, const QString &lastError)
{
    QHash<QByteArray, qint64> sizes;
    for (const EntrySize &entry : outcome.sizes)
        sizes.insert(entry.storedPath, entry.size);
    if (outcome.succeeded() && !outcome.skippedSome()) {
        // Decoding cleanly proves little when the options it went by are in doubt.
        contents.showTestResult(sizes, outcome.optionsInDoubt()
                                           ? tr("Test finished with warnings; the log says why")
                                           : tr("Test passed"));
        return;
    }
    QString verdict;
    QString message;
    if (outcome.succeeded()) {
        // An entry an extraction would refuse is not decoded either: told apart, as -t does.
        const int refused = outcome.walk.refused();
        const int failed = outcome.walk.skipped.size() - refused;
        if (failed == 0)
            verdict = tr("Test failed: %1 of %2 files cannot be extracted")
                          .arg(refused)
                          .arg(outcome.walk.entries);
        else if (refused == 0)
            verdict = tr("Test failed: %1 of %2 files could not be decoded")
                          .arg(failed)
                          .arg(outcome.walk.entries);
        else
            verdict = tr("Test failed: %1 of %2 files could not be decoded and %3 cannot be "
                         "extracted")
                          .arg(failed)
                          .arg(outcome.walk.entries)
                          .arg(refused);
        message = verdict + tr("; the log says which and why.");
    } else {
        const QString reason = lastError.isEmpty() ? outcome.walk.brokenMessage : lastError;
        verdict = tr("Test failed: %1").arg(reason);
        message = tr("The test stopped before the end of the backup.");
        if (!reason.isEmpty())
            message += QLatin1String("\n\n") + reason;
    }
    contents.showTestResult(sizes, verdict);
    QMessageBox::warning(window, tr("Test failed"), message);
}
