// MainWindow's extraction run: output folder, password prompt, checks, the extraction itself and
// its outcome.

#include "ui/mainwindow.h"

#include "archive/backupfile.h"
#include "archive/visibletext.h"
#include "ui/passworddialog.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextCursor>
#include <QThread>

void MainWindow::extractToPath(QString destDir)
{
    // Everything below runs with the path and password of this moment: the window stays usable
    // during the run and may load, clear or extract another archive meanwhile.
    const QString archivePath = currentFile;
    const QString outputPath = destDir + QLatin1Char('/') + QFileInfo(archivePath).baseName();
    QDir outputFolder(outputPath);
    if (!QDir::current().mkdir(outputPath)) {
        QMessageBox::warning(
            this, tr("Unable to create directory"),
            tr("Unable to create directory %1. Fix permissions and try again.").arg(outputPath));
        return;
    }

    // The probe only learns the options; what is wrong with the archive is reported below.
    bool encrypted = false;
    CompressionType compressionType = CompressionType::None;
    {
        BackupFile probe(archivePath, QString());
        if (probe.open(QIODevice::ReadOnly) && probe.hasEndOfFileMarker()) {
            encrypted = probe.encrypted();
            compressionType = probe.compressionType();
        }
        probe.close();
    }

    if (encrypted && password.isEmpty()) {
        PasswordDialog dialog(this);
        dialog.setWindowTitle(tr("Password Required"));
        if (dialog.exec() != QDialog::Accepted) {
            outputFolder.removeRecursively();
            return;
        }
        password = dialog.password();
    }

    BackupFile archive(archivePath, password);
    if (!archive.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(
            this, tr("Unable to open file"),
            tr("Unable to open file %1 for reading. Fix permissions and try again.")
                .arg(archivePath));
        outputFolder.removeRecursively();
        return;
    }
    archive.setEncrypted(encrypted);
    archive.setCompressionType(compressionType);
    if (!archive.hasEndOfFileMarker()) {
        QMessageBox::warning(
            this, tr("Corrupted backup file"),
            tr("The backup file is corrupted. It is missing the end of the file."));
        archive.close();
        outputFolder.removeRecursively();
        return;
    }
    // Caught before anything is written: a wrong password would fail every encrypted file yet let
    // the run end as a success. Forgetting it makes the next run ask again.
    if (archive.checkPassword() == PasswordCheck::Wrong) {
        archive.close();
        outputFolder.removeRecursively();
        password = QString();
        QMessageBox::warning(this, tr("Wrong password"),
                             tr("The password is not correct for this backup."));
        return;
    }
    archive.setJobs(qMax(1, QThread::idealThreadCount()));

    ui->progressBar->show();
    ui->logTextEdit->clear();
    ui->logTextEdit->hide();
    ui->openBackupButton->setEnabled(false);
    ui->extractBackupButton->setEnabled(false);

    // The connections end with archive, so every run has its own.
    QString lastError;
    connect(&archive, &BackupFile::progress, this, &MainWindow::extractProgress);
    connect(&archive, &BackupFile::error, this,
            [&lastError](const QString &errorMessage) { lastError = errorMessage; });
    connect(&archive, &BackupFile::logMessage, this, [this](const QString &msg) {
        ui->logTextEdit->show();
        // As plain text: an entry's name must not be taken for markup or act on the display.
        QTextCursor end(ui->logTextEdit->document());
        end.movePosition(QTextCursor::End);
        if (!ui->logTextEdit->document()->isEmpty())
            end.insertBlock();
        end.insertText(showControlCharacters(msg));
    });

    const bool extracted = archive.extractAll(outputFolder);

    // The controls are updated as they are now, which may differ from the start of the run.
    archive.close();
    ui->openBackupButton->setEnabled(true);
    ui->progressBar->hide();
    if (extracted) {
        ui->dropZone->setText(tr("Extracted backup in %1").arg(outputPath));
        ui->extractBackupButton->setEnabled(false);
        return;
    }

    ui->extractBackupButton->setEnabled(true);
    password = QString();
    outputFolder.removeRecursively();
    QString message = tr("The backup file extraction failed. The file may be corrupted or the "
                         "password may be incorrect.");
    if (!lastError.isEmpty())
        message += QLatin1String("\n\n") + lastError;
    QMessageBox::warning(this, tr("Extraction failed"), message);
}
