#include "ui/mainwindow.h"

#include "ui_mainwindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <cmath>

namespace {
bool isReadableEntry(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isReadable();
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    ui->progressBar->hide();
    ui->logTextEdit->hide();
    connect(ui->dropZone, &DropOverlay::fileDropped, this, &MainWindow::openBackupFile);
    connect(ui->dropZone, &DropOverlay::clicked, this, &MainWindow::openBackup);
    ui->clearButton->hide();
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::openBackup()
{
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Open a backup"), QString(),
                                                        tr("WordPress backup (*.wpress)"));
    if (chosen.isNull())
        return;
    if (!isReadableEntry(chosen)) {
        warnUnreadable(chosen);
        return;
    }
    openBackupFile(chosen);
    // A file picked by hand is a fresh start: its password is asked for again.
    password = QString();
}

void MainWindow::openBackupFile(QString filename)
{
    // An unreadable path leaves the previous archive loaded, so that what an extraction works on
    // is always what the window shows.
    if (!isReadableEntry(filename)) {
        warnUnreadable(filename);
        return;
    }
    currentFile = filename;
    ui->dropZone->setText(QFileInfo(filename).fileName());
    ui->extractBackupButton->setEnabled(true);
    ui->clearButton->show();
}

void MainWindow::setPassword(QString newPassword)
{
    password = newPassword;
}

void MainWindow::clearFile()
{
    currentFile = QString();
    password = QString();
    ui->dropZone->setText(QString());
    ui->extractBackupButton->setEnabled(false);
    ui->clearButton->hide();
    ui->progressBar->hide();
    ui->logTextEdit->hide();
}

void MainWindow::extractTo()
{
    const QString destDir = QFileDialog::getExistingDirectory(this, tr("Select extract to folder"),
                                                              QString(), QFileDialog::ShowDirsOnly);
    if (destDir.isNull())
        return;
    extractToPath(destDir);
}

void MainWindow::extractProgress(float percent)
{
    // Values far outside the bar's range are dropped here, as the bar would drop them, before the
    // conversion to int could overflow.
    if (!std::isfinite(percent) || std::fabs(percent) > 1e9f)
        return;
    ui->progressBar->setValue(int(percent));
}

void MainWindow::warnUnreadable(const QString &filename)
{
    QMessageBox::warning(this, tr("Unable to open file"),
                         tr("Unable to open file: %1").arg(filename));
}
