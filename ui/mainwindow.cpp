#include "ui/mainwindow.h"

#include "archive/run/extractionsession.h"
#include "decode/codecprofile.h"
#include "ui/aboutbox.h"
#include "ui/contentsview.h"
#include "ui/elidinglabel.h"
#include "ui/visibletext.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QUrl>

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
    // Two lines at least: a log that appears must fit in the room the window has, not grow it.
    ui->logTextEdit->setMinimumHeight(ui->logTextEdit->fontMetrics().lineSpacing() * 2 +
                                      2 * ui->logTextEdit->frameWidth() + 8);
    connect(ui->dropZone, &DropOverlay::fileDropped, this, &MainWindow::openBackupFile);
    connect(ui->dropZone, &DropOverlay::clicked, this, &MainWindow::openBackup);
    ui->clearButton->hide();

    // Beside Extract: decodes the loaded archive without writing it.
    testButton = new QPushButton(tr("&Test"), ui->centralWidget);
    testButton->setObjectName(QStringLiteral("testButton"));
    testButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    testButton->setEnabled(false);
    connect(testButton, &QPushButton::clicked, this, &MainWindow::testBackup);
    connect(ui->actionTest, &QAction::triggered, this, &MainWindow::testBackup);
    connect(ui->actionAbout, &QAction::triggered, this, [this] { showAboutBox(this); });

    // Shown while a run goes; Esc presses it.
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setShortcut(QKeySequence::Cancel);
    cancelButton->hide();
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelExtraction);

    // Shown after a successful run.
    openFolderButton = new QPushButton(tr("Open folder"), this);
    openFolderButton->setObjectName(QStringLiteral("openFolderButton"));
    openFolderButton->hide();
    connect(openFolderButton, &QPushButton::clicked, this, [this] { openOutputFolder(); });

    // The buttons that come and go sit between the spacer and the ones that stay, so that Test
    // and Extract keep their place at the right edge.
    const int extractAt = ui->layoutButtons->indexOf(ui->extractBackupButton);
    ui->layoutButtons->insertWidget(extractAt, testButton);
    ui->layoutButtons->insertWidget(extractAt, cancelButton);
    ui->layoutButtons->insertWidget(extractAt, openFolderButton);

    // Under the drop zone, shown while an archive is loaded; it takes most of the spare height.
    contentsView = new ContentsView(ui->centralWidget);
    contentsView->setObjectName(QStringLiteral("contentsView"));
    QSizePolicy contentsPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    contentsPolicy.setVerticalStretch(4);
    contentsView->setSizePolicy(contentsPolicy);
    contentsView->hide();
    ui->verticalLayout->insertWidget(1, contentsView);
    connect(contentsView, &ContentsView::chosenChanged, this,
            [this](int files) { showChosenOnExtractButton(files); });
    connect(contentsView, &ContentsView::optionsLearned, this, &MainWindow::showArchiveKind);

    // Under the bar while a run goes: the file at hand, and how far, how fast and how long.
    progressDetails = new QWidget(ui->centralWidget);
    progressDetails->setObjectName(QStringLiteral("progressDetails"));
    auto *details = new QHBoxLayout(progressDetails);
    details->setContentsMargins(0, 0, 0, 0);
    progressFile = new ElidingLabel(progressDetails);
    progressFile->setObjectName(QStringLiteral("progressFile"));
    progressFacts = new QLabel(progressDetails);
    progressFacts->setObjectName(QStringLiteral("progressFacts"));
    progressFacts->setTextFormat(Qt::PlainText);
    progressFacts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    details->addWidget(progressFile, 1);
    details->addWidget(progressFacts);
    progressDetails->hide();
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->progressBar) + 1,
                                     progressDetails);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::openBackup()
{
    if (running()) {
        logNote(tr("An extraction is running; wait for it or cancel it before opening another "
                   "backup."));
        return;
    }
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
    // One run at a time: what the window shows is what is being extracted.
    if (running()) {
        logNote(tr("An extraction is running; %1 was not loaded.").arg(filename));
        return;
    }
    // An unreadable path leaves the previous archive loaded, so that what an extraction works on
    // is always what the window shows.
    if (!isReadableEntry(filename)) {
        warnUnreadable(filename);
        return;
    }
    currentFile = filename;
    ui->dropZone->setText(QFileInfo(filename).fileName());
    ui->dropZone->setDetail(QString()); // until the listing has read the archive's options
    enableRunButtons(true);
    ui->clearButton->show();
    openFolderButton->hide();
    contentsView->load(filename);
    contentsView->show();
    makeRoomForContents();
}

void MainWindow::makeRoomForContents()
{
    if (isMaximized() || isFullScreen())
        return;
    QSize wanted = size().expandedTo(QSize(760, 560));
    if (const QScreen *shown = screen())
        wanted = wanted.boundedTo(shown->availableGeometry().size() * 9 / 10).expandedTo(size());
    if (wanted != size())
        resize(wanted);
}

void MainWindow::showChosenOnExtractButton(int files)
{
    ui->extractBackupButton->setText(files == 0 ? tr("&Extract to...")
                                                : tr("&Extract %L1 selected...").arg(files));
}

void MainWindow::showArchiveKind(const ArchiveOptions &options)
{
    // Plain archives say nothing: the name stands alone as it always has.
    QString kind;
    const QString codec =
        options.compressed() ? QCoreApplication::translate("CompressionType",
                                                           compressionName(options.compressionType))
                             : QString();
    if (options.encrypted)
        kind = codec.isEmpty() ? tr("Encrypted \u00b7 not compressed")
                               : tr("Encrypted \u00b7 compressed with %1").arg(codec);
    else if (!codec.isEmpty())
        kind = tr("Compressed with %1").arg(codec);
    ui->dropZone->setDetail(kind);
}

void MainWindow::enableRunButtons(bool enable)
{
    ui->extractBackupButton->setEnabled(enable);
    testButton->setEnabled(enable);
    ui->actionTest->setEnabled(enable);
}

void MainWindow::openOutputFolder()
{
    if (!extractedFolder.isEmpty())
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(extractedFolder).absoluteFilePath()));
}

void MainWindow::setPassword(QString newPassword)
{
    password = newPassword;
}

void MainWindow::clearFile()
{
    if (running()) {
        if (askToStopRun()) {
            clearWhenStopped = true;
            cancelExtraction();
        }
        return;
    }
    resetToEmpty();
}

void MainWindow::resetToEmpty()
{
    currentFile = QString();
    password = QString();
    ui->dropZone->setText(QString());
    ui->dropZone->setDetail(QString());
    enableRunButtons(false);
    ui->clearButton->hide();
    ui->progressBar->hide();
    progressDetails->hide();
    ui->logTextEdit->hide();
    openFolderButton->hide();
    extractedFolder = QString();
    contentsView->clear();
    contentsView->hide();
}

void MainWindow::extractTo()
{
    // Starts where the archive is.
    const QString start = currentFile.isEmpty() ? QString() : QFileInfo(currentFile).absolutePath();
    const QString destDir = QFileDialog::getExistingDirectory(this, tr("Select extract to folder"),
                                                              start, QFileDialog::ShowDirsOnly);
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

void MainWindow::cancelExtraction()
{
    if (runningSession)
        runningSession->requestStop();
}

bool MainWindow::askToStopRun()
{
    if (testing)
        return QMessageBox::question(
                   this, tr("Test running"), tr("A test of the backup is running. Stop it?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    return QMessageBox::question(
               this, tr("Extraction running"),
               tr("An extraction is running. Stop it and remove the partly extracted folder?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!running()) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The window closes once the run has stopped and cleaned up; no run goes on unseen.
    event->ignore();
    if (askToStopRun()) {
        closeWhenStopped = true;
        cancelExtraction();
    }
}

void MainWindow::appendLog(const QString &line)
{
    ui->logTextEdit->show();
    // As plain text: an entry's name must not be taken for markup or act on the display.
    QTextCursor end(ui->logTextEdit->document());
    end.movePosition(QTextCursor::End);
    if (!ui->logTextEdit->document()->isEmpty())
        end.insertBlock();
    end.insertText(showControlCharacters(line));
}

void MainWindow::logNote(const QString &message)
{
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    appendLog(QStringLiteral("[%1] %2").arg(stamp, message));
}

void MainWindow::warnUnreadable(const QString &filename)
{
    QMessageBox::warning(this, tr("Unable to open file"),
                         tr("Unable to open file: %1").arg(filename));
}
