// MainWindow's extraction run: the session does the work, the window asks for the password and
// shows what the session reports.

#include "ui/mainwindow.h"

#include "archive/pipeline/usablecores.h"
#include "archive/run/extractionsession.h"
#include "ui/contentsview.h"
#include "ui/elidinglabel.h"
#include "ui/passworddialog.h"
#include "ui/rescuebox.h"
#include "ui/visibletext.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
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

std::function<std::optional<QString>()> MainWindow::passwordPrompt()
{
    // The run goes on a thread of its own, so that this one keeps drawing the window; the password
    // dialog is still shown here.
    return [this]() -> std::optional<QString> {
        std::optional<QString> given;
        QMetaObject::invokeMethod(
            this,
            [this, &given] {
                PasswordDialog dialog(this);
                dialog.setWindowTitle(tr("Password Required"));
                if (dialog.exec() == QDialog::Accepted && !dialog.password().isEmpty()) {
                    password = dialog.password();
                    given = password;
                }
            },
            Qt::BlockingQueuedConnection);
        return given;
    };
}

void MainWindow::showProgressFacts(const ProgressFacts &facts)
{
    progressFacts->setText(describeProgress(facts));
    // As the log shows names: control and bidirectional characters made visible.
    progressFile->setText(showControlCharacters(facts.currentFile));
}

void MainWindow::showSourceFailure(RunFailure failure, const QString &source)
{
    switch (failure) {
    case RunFailure::NotRegularFile:
        QMessageBox::warning(this, tr("Unable to open file"),
                             tr("Unable to open file %1: it is not a regular file.").arg(source));
        break;
    case RunFailure::NotAnArchive:
        QMessageBox::warning(this, tr("Not a WPRESS backup"),
                             tr("%1 is not a WPRESS backup.").arg(source));
        break;
    default: // CannotRead, CannotOpen
        QMessageBox::warning(
            this, tr("Unable to open file"),
            tr("Unable to open file %1 for reading. Fix permissions and try again.").arg(source));
        break;
    }
}

void MainWindow::showRunStarting()
{
    ui->progressBar->show();
    progressFile->setText(QString());
    progressFacts->setText(QString());
    progressDetails->show();
    ui->logTextEdit->clear();
    ui->logTextEdit->hide();
    ui->openBackupButton->setEnabled(false);
    enableRunButtons(false);
    openFolderButton->hide();
}

MainWindow::WorkerRun MainWindow::runOnWorker(ExtractionSession &session)
{
    WorkerRun run;
    // Let go of before returning: they write into run, which lives here only.
    const QMetaObject::Connection walkStarts =
        connect(&session, &ExtractionSession::walkStarting, this, [this, &run] {
            run.walked = true;
            showRunStarting();
        });
    const QMetaObject::Connection errors =
        connect(&session, &ExtractionSession::error, this,
                [&run](const QString &errorMessage) { run.lastError = errorMessage; });
    connect(&session, &ExtractionSession::progress, this, &MainWindow::extractProgress);
    connect(&session, &ExtractionSession::progressFacts, this, &MainWindow::showProgressFacts);
    connect(&session, &ExtractionSession::logMessage, this, &MainWindow::appendLog);

    RunOutcome &outcome = run.outcome;
    runningSession = &session;
    enableRunButtons(false);
    cancelButton->show();
    {
        // Waits in an event loop of its own: the window stays responsive, and everything the run
        // posted here has been handled once the thread has finished.
        QEventLoop waiting;
        QThread *worker = QThread::create([&session, &outcome] { outcome = session.run(); });
        connect(worker, &QThread::finished, &waiting, &QEventLoop::quit);
        worker->start();
        waiting.exec();
        worker->wait();
        delete worker;
    }
    runningSession = nullptr;
    cancelButton->hide();
    enableRunButtons(!currentFile.isEmpty());
    disconnect(walkStarts);
    disconnect(errors);
    return run;
}

bool MainWindow::roomForRun(const ExtractionSession::Request &request)
{
    // Reads the headers alone, and only when a test has not found the real sizes.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const SpaceCheck space =
        ExtractionSession::spaceFor(request, contentsView->knownSizeOfChosen());
    QApplication::restoreOverrideCursor();
    if (space.enough())
        return true;
    const SpaceFigures figures = spaceFigures(space);
    QMessageBox box(QMessageBox::Warning, tr("Not enough space"),
                    tr("Not enough space in %1: the backup needs %2, %3 is free.")
                        .arg(space.folder, figures.needed, figures.available),
                    QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("spaceBox"));
    box.setInformativeText(
        space.exact ? tr("Extract anyway? The extraction stops if the disk fills up.")
                    : tr("The size is estimated from the stored size; Test finds the exact one. "
                         "Extract anyway? The extraction stops if the disk fills up."));
    QPushButton *anyway = box.addButton(tr("Extract anyway"), QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == anyway;
}

void MainWindow::extractToPath(QString destDir)
{
    // One run at a time: a second one could clean up into the first one's folder.
    if (running()) {
        logNote(tr("An extraction is already running."));
        return;
    }
    if (currentFile.isEmpty())
        return;

    // Everything below runs with the path and password of this moment.
    ExtractionSession::Request request;
    request.source = currentFile;
    request.destination = destDir;
    request.password = password;
    request.jobs = usableCores();
    request.afterEachRead = readHook;
    // The selection of the contents tree, as it is now; nothing selected: every entry.
    request.chosenPaths = contentsView->chosenPaths();
    request.rescue = std::exchange(rescueNextRun, false);
    // Too little room is the user's call, asked before anything is made; a rescue cannot know
    // what it will write.
    if (!request.rescue && !roomForRun(request))
        return;
    ExtractionSession session(request);
    const QString outputPath = session.outputFolder();

    session.setPasswordSource(passwordPrompt());

    const WorkerRun run = runOnWorker(session);
    const RunOutcome &outcome = run.outcome;
    const bool walked = run.walked;
    const QString &lastError = run.lastError;

    // A Clear or a close asked for during the run happens once its outcome is shown.
    struct AfterRun
    {
        MainWindow &window;
        const bool clear;
        const bool close;
        ~AfterRun()
        {
            if (clear)
                window.resetToEmpty();
            if (close)
                window.close();
        }
    } afterRun{*this, std::exchange(clearWhenStopped, false),
               std::exchange(closeWhenStopped, false)};

    if (outcome.failure == RunFailure::Stopped) {
        ui->openBackupButton->setEnabled(true);
        ui->progressBar->hide();
        progressDetails->hide();
        logNote(tr("Extraction cancelled; the partly extracted folder %1 was removed.")
                    .arg(outputPath));
        return;
    }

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
    case RunFailure::NotRegularFile:
    case RunFailure::NotAnArchive:
    case RunFailure::CannotRead:
    case RunFailure::CannotOpen:
        showSourceFailure(outcome.failure, request.source);
        return;
    case RunFailure::PasswordRequired: // the prompt was cancelled
        return;
    case RunFailure::MissingEndOfFileMarker:
        if (offerRescue(this, tr("Corrupted backup file"),
                        tr("The backup file is corrupted. It is missing the end of the file."))) {
            rescueNextRun = true;
            extractToPath(destDir);
        }
        return;
    case RunFailure::NotEnoughSpace: {
        const SpaceFigures figures = spaceFigures(outcome.space);
        QMessageBox::warning(this, tr("Not enough space"),
                             tr("Not enough space in %1: the backup needs %2, %3 is free.")
                                 .arg(outcome.space.folder, figures.needed, figures.available));
        return;
    }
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
    progressDetails->hide();
    if (outcome.succeeded() && outcome.rescued) {
        ui->dropZone->setText(tr("Rescued backup in %1").arg(outputPath));
        ui->dropZone->setDetail(QString());
        ui->extractBackupButton->setEnabled(false);
        showRescueAccount(this, outputPath, outcome.rescue);
        return;
    }
    if (outcome.succeeded()) {
        ui->dropZone->setText(tr("Extracted backup in %1").arg(outputPath));
        ui->dropZone->setDetail(QString());
        ui->extractBackupButton->setEnabled(false);
        extractedFolder = outputPath;
        openFolderButton->show();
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
    if (outcome.failure != RunFailure::Broken) {
        QMessageBox::warning(this, tr("Extraction failed"), message);
        return;
    }
    if (offerRescue(this, tr("Extraction failed"), message)) {
        rescueNextRun = true;
        extractToPath(destDir);
    }
}
