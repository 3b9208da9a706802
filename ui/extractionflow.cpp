// MainWindow's extraction run: the session does the work, the window asks for the password and
// shows what the session reports.

#include "ui/mainwindow.h"

#include "archive/extractionsession.h"
#include "ui/passworddialog.h"
#include "ui/visibletext.h"
#include "ui_mainwindow.h"

#include <QMessageBox>
#include <QTextCursor>
#include <QThread>

QString MainWindow::folderErrorMessage(const RunOutcome &outcome, const QString &outputPath)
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
        return tr("Unable to create directory %1: %2.").arg(outputPath, outcome.folderErrorText);
    case FolderError::PermissionDenied:
    case FolderError::None:
        break;
    }
    return tr("Unable to create directory %1. Fix permissions and try again.").arg(outputPath);
}

void MainWindow::extractToPath(QString destDir)
{
    // Everything below runs with the path and password of this moment: the window stays usable
    // during the run and may load, clear or extract another archive meanwhile.
    ExtractionSession::Request request;
    request.source = currentFile;
    request.destination = destDir;
    request.password = password;
    request.jobs = qMax(1, QThread::idealThreadCount());
    ExtractionSession session(request);
    const QString outputPath = session.outputFolder();

    session.setPasswordSource([this]() -> std::optional<QString> {
        PasswordDialog dialog(this);
        dialog.setWindowTitle(tr("Password Required"));
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        password = dialog.password();
        return password;
    });

    bool walked = false;
    connect(&session, &ExtractionSession::walkStarting, this, [this, &walked] {
        walked = true;
        ui->progressBar->show();
        ui->logTextEdit->clear();
        ui->logTextEdit->hide();
        ui->openBackupButton->setEnabled(false);
        ui->extractBackupButton->setEnabled(false);
    });
    QString lastError;
    connect(&session, &ExtractionSession::progress, this, &MainWindow::extractProgress);
    connect(&session, &ExtractionSession::error, this,
            [&lastError](const QString &errorMessage) { lastError = errorMessage; });
    connect(&session, &ExtractionSession::logMessage, this, [this](const QString &msg) {
        ui->logTextEdit->show();
        // As plain text: an entry's name must not be taken for markup or act on the display.
        QTextCursor end(ui->logTextEdit->document());
        end.movePosition(QTextCursor::End);
        if (!ui->logTextEdit->document()->isEmpty())
            end.insertBlock();
        end.insertText(showControlCharacters(msg));
    });

    const RunOutcome outcome = session.run();

    switch (outcome.failure) {
    case RunFailure::None:
    case RunFailure::Broken:
    case RunFailure::DiskFull:
    case RunFailure::Stopped:
        break;
    case RunFailure::CannotCreateFolder:
        QMessageBox::warning(this, tr("Unable to create directory"),
                             folderErrorMessage(outcome, outputPath));
        return;
    case RunFailure::NotAnArchive:
        QMessageBox::warning(this, tr("Not a WPRESS backup"),
                             tr("%1 is not a WPRESS backup.").arg(request.source));
        return;
    case RunFailure::CannotRead:
    case RunFailure::CannotOpen:
        QMessageBox::warning(
            this, tr("Unable to open file"),
            tr("Unable to open file %1 for reading. Fix permissions and try again.")
                .arg(request.source));
        return;
    case RunFailure::PasswordRequired: // the prompt was cancelled
        return;
    case RunFailure::MissingEndOfFileMarker:
        QMessageBox::warning(
            this, tr("Corrupted backup file"),
            tr("The backup file is corrupted. It is missing the end of the file."));
        return;
    case RunFailure::WrongPassword:
        // Forgetting it makes the next run ask again.
        password = QString();
        QMessageBox::warning(this, tr("Wrong password"),
                             tr("The password is not correct for this backup."));
        return;
    }
    if (!walked)
        return;

    // The controls are updated as they are now, which may differ from the start of the run.
    ui->openBackupButton->setEnabled(true);
    ui->progressBar->hide();
    if (outcome.succeeded()) {
        ui->dropZone->setText(tr("Extracted backup in %1").arg(outputPath));
        ui->extractBackupButton->setEnabled(false);
        if (outcome.skippedSome())
            QMessageBox::warning(
                this, tr("Extracted with problems"),
                tr("%1 of %2 files could not be extracted; the log says which and why.")
                    .arg(outcome.walk.skipped.size())
                    .arg(outcome.walk.entries));
        return;
    }

    ui->extractBackupButton->setEnabled(true);
    password = QString();
    QString message = tr("The backup file extraction failed. The file may be corrupted or the "
                         "password may be incorrect.");
    if (!lastError.isEmpty())
        message += QLatin1String("\n\n") + lastError;
    QMessageBox::warning(this, tr("Extraction failed"), message);
}
