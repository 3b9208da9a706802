// MainWindow's test run: the whole archive decoded on the run's thread, nothing written; the real
// sizes go to the contents tree, the verdict to its status line.

#include "ui/mainwindow.h"

#include "archive/pipeline/usablecores.h"
#include "archive/run/extractionsession.h"
#include "ui/contentsview.h"
#include "ui_mainwindow.h"

#include <QMessageBox>
#include <QScopeGuard>

void MainWindow::testBackup()
{
    if (running()) {
        logNote(tr("An extraction is already running."));
        return;
    }
    if (currentFile.isEmpty())
        return;

    ExtractionSession::Request request;
    request.mode = RunMode::Test;
    request.source = currentFile;
    request.password = password;
    request.jobs = usableCores();
    request.afterEachRead = readHook;
    request.countSizes = true;
    ExtractionSession session(request);
    session.setPasswordSource(passwordPrompt());

    const bool extractWasEnabled = ui->extractBackupButton->isEnabled();
    testing = true;

    const WorkerRun run = runOnWorker(session);
    const RunOutcome &outcome = run.outcome;
    const bool walked = run.walked;
    const QString &lastError = run.lastError;
    testing = false;
    QHash<QByteArray, qint64> sizes;
    for (const EntrySize &entry : outcome.sizes)
        sizes.insert(entry.storedPath, entry.size);

    // A Clear or a close asked for during the test happens once its outcome is shown.
    const auto afterRun = qScopeGuard([this, clear = std::exchange(clearWhenStopped, false),
                                       close = std::exchange(closeWhenStopped, false)] {
        if (clear)
            resetToEmpty();
        if (close)
            this->close();
    });
    // A test leaves Extract as it found it: after a successful extraction it stays off.
    ui->extractBackupButton->setEnabled(extractWasEnabled && !currentFile.isEmpty());

    if (walked) {
        ui->openBackupButton->setEnabled(true);
        ui->progressBar->hide();
        progressDetails->hide();
    }
    switch (outcome.failure) {
    case RunFailure::Stopped:
        logNote(tr("Test cancelled."));
        return;
    case RunFailure::NotRegularFile:
    case RunFailure::NotAnArchive:
    case RunFailure::CannotRead:
    case RunFailure::CannotOpen:
        showSourceFailure(outcome.failure, request.source);
        return;
    case RunFailure::CannotCreateFolder: // a test makes no folder and needs no space
    case RunFailure::NotEnoughSpace:
    case RunFailure::PasswordRequired: // the prompt was cancelled
        return;
    case RunFailure::MissingEndOfFileMarker:
        QMessageBox::warning(this, tr("Corrupted backup file"),
                             tr("The backup file is corrupted. It is missing the end of the "
                                "file."));
        return;
    case RunFailure::WrongPassword:
        password = QString();
        QMessageBox::warning(this, tr("Wrong password"),
                             tr("The password is not correct for this backup."));
        return;
    case RunFailure::None:
    case RunFailure::Broken:
    case RunFailure::DiskFull:
        break;
    }

    if (outcome.succeeded() && !outcome.skippedSome()) {
        // Decoding cleanly proves little when the options it went by are in doubt.
        contentsView->showTestResult(
            sizes, outcome.optionsInDoubt() ? tr("Test finished with warnings; the log says why")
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
    contentsView->showTestResult(sizes, verdict);
    QMessageBox::warning(this, tr("Test failed"), message);
}
