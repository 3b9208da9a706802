#include "ui/mainwindow.h"

#include "archive/pipeline/usablecores.h"
#include "archive/run/extractionsession.h"
#include "decode/codecprofile.h"
#include "ui/aboutbox.h"
#include "ui/archivenotices.h"
#include "ui/contentsmodel.h"
#include "ui/contentsview.h"
#include "ui/destinationchoice.h"
#include "ui/elidinglabel.h"
#include "ui/extractionflow.h"
#include "ui/logpanel.h"
#include "ui/logsplitter.h"
#include "ui/openflow.h"
#include "ui/passwordask.h"
#include "ui/restoreflow.h"
#include "ui/runjob.h"
#include "ui/testflow.h"
#include "ui/visibletext.h"
#include "ui/warningbar.h"
#include "ui/windowdrops.h"
#include "ui/windowkeys.h"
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
#include <utility>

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
    // Once the zone is a compact bar, the rest of the window takes the drops.
    connect(new WindowDrops(this), &WindowDrops::fileDropped, this, &MainWindow::openBackupFile);
    ui->clearButton->hide();

    // Beside Extract: decodes the loaded archive without writing it.
    testButton = new QPushButton(tr("&Test"), ui->centralWidget);
    testButton->setObjectName(QStringLiteral("testButton"));
    testButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    testButton->setEnabled(false);
    connect(testButton, &QPushButton::clicked, this, &MainWindow::testBackup);
    connect(ui->actionTest, &QAction::triggered, this, &MainWindow::testBackup);
    connect(ui->actionAbout, &QAction::triggered, this, [this] { showAboutBox(this); });

    // Shown while a run goes; Esc presses it too (setUpWindowKeys).
    cancelButton = new QPushButton(tr("C&ancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->hide();
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelExtraction);

    // Shown after a successful run.
    openFolderButton = new QPushButton(tr("Open fol&der"), this);
    openFolderButton->setObjectName(QStringLiteral("openFolderButton"));
    openFolderButton->hide();
    connect(openFolderButton, &QPushButton::clicked, this, [this] { openOutputFolder(); });

    // The buttons that come and go sit between the spacer and the ones that stay, so that Test
    // and Extract keep their place at the right edge.
    const int extractAt = ui->layoutButtons->indexOf(ui->extractBackupButton);
    // Beside Test in the File menu: into an existing folder, replacing or keeping what is there.
    // The row of buttons has no room for a fourth run at the window's first width.
    restoreAction = new QAction(tr("Restore &into a folder..."), this);
    restoreAction->setObjectName(QStringLiteral("actionRestore"));
    restoreAction->setEnabled(false);
    connect(restoreAction, &QAction::triggered, this, &MainWindow::restoreInto);
    ui->menu_File->insertAction(ui->actionTest, restoreAction);
    ui->menu_File->insertAction(restoreAction, ui->actionTest);
    ui->layoutButtons->insertWidget(extractAt, testButton);
    ui->layoutButtons->insertWidget(extractAt, cancelButton);
    ui->layoutButtons->insertWidget(extractAt, openFolderButton);

    // Under the drop zone, shown while an archive is loaded; it takes most of the spare height,
    // and shares it with the log below it.
    contentsView = new ContentsView(ui->centralWidget);
    contentsView->setObjectName(QStringLiteral("contentsView"));
    QSizePolicy contentsPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    contentsPolicy.setVerticalStretch(4);
    contentsView->setSizePolicy(contentsPolicy);
    contentsView->hide();
    ui->verticalLayout->removeWidget(ui->logTextEdit);
    logPanel = new LogPanel(ui->logTextEdit);
    auto *split = new LogSplitter(contentsView, logPanel, ui->centralWidget);
    split->setSizePolicy(contentsPolicy);
    ui->verticalLayout->insertWidget(1, split);
    connect(contentsView, &ContentsView::chosenChanged, this,
            [this](int files) { showChosenOnExtractButton(files); });
    connect(contentsView, &ContentsView::optionsLearned, this, &MainWindow::showArchiveKind);
    // Above the contents: what loading found wrong with the archive, or what it needs.
    warningBar = new WarningBar(ui->centralWidget);
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(split), warningBar);
    notices = new ArchiveNotices(*warningBar, *contentsView, this);
    connect(notices, &ArchiveNotices::rescueAsked, this, &MainWindow::rescueTo);
    connect(notices, &ArchiveNotices::passwordAsked, this, &MainWindow::askPasswordNow);

    extraction = new ExtractionFlow(this, *contentsView);
    test = new TestFlow(this, *contentsView, *ui->extractBackupButton);
    opening = new OpenFlow(this);
    restore = new RestoreFlow(this, *contentsView);
    connect(restore, &RestoreFlow::restored, this,
            [this](const QString &folder) { showDone(folder, tr("Restored backup into %1")); });
    for (RunFlow *flow : {static_cast<RunFlow *>(extraction), static_cast<RunFlow *>(test),
                          static_cast<RunFlow *>(opening), static_cast<RunFlow *>(restore)}) {
        connect(flow, &RunFlow::note, this, &MainWindow::logNote);
        connect(flow, &RunFlow::passwordForgotten, this, [this] { password = QString(); });
    }
    connect(extraction, &ExtractionFlow::extracted, this, &MainWindow::showExtracted);
    connect(contentsView, &ContentsView::extractRequested, this, &MainWindow::extractTo);
    connect(contentsView, &ContentsView::openRequested, this,
            [this](const QSet<QByteArray> &paths, const QString &shown) {
                if (!mayStartRun())
                    return;
                opening->setFile(paths, shown);
                startRun(*opening);
            });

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

    QVector<QWidget *> tabOrder = {contentsView->filterField(), contentsView->treeView()};
    tabOrder << logPanel->focusOrder();
    tabOrder << QVector<QWidget *>{ui->openBackupButton, ui->clearButton, openFolderButton,
                                   cancelButton,         testButton,      ui->extractBackupButton};
    setUpWindowKeys(this, tabOrder, contentsView, cancelButton);
}

MainWindow::~MainWindow()
{
    // A run still going is stopped and waited for before the widgets it reports to go.
    delete std::exchange(job, nullptr);
    delete ui;
}

void MainWindow::openBackup()
{
    if (isRunning()) {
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

void MainWindow::openBackupFile(const QString &filename)
{
    // One run at a time: what the window shows is what is being extracted.
    if (isRunning()) {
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
    const QFileInfo loaded(filename);
    ui->dropZone->setText(loaded.fileName());
    ui->dropZone->setDetail(QString()); // until the listing has read the archive's options
    ui->dropZone->setSizeText(loaded.isFile() ? ContentsModel::shownSize(loaded.size())
                                              : QString());
    ui->clearButton->show();
    openFolderButton->hide();
    // What every run would be refused for is said at once, and nothing is offered to run; the
    // drop zone keeps its room for the next file.
    const bool usable = notices->check(filename, !password.isEmpty());
    ui->dropZone->setCompact(usable);
    enableRunButtons(usable);
    if (!usable) {
        contentsView->clear();
        contentsView->hide();
        return;
    }
    contentsView->load(filename);
    contentsView->show();
    contentsView->focusTree();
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
    restoreAction->setEnabled(enable);
    ui->actionTest->setEnabled(enable);
    contentsView->setRunsAllowed(enable);
    notices->setActionsEnabled(enable);
}

void MainWindow::openOutputFolder()
{
    if (!extractedFolder.isEmpty())
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(extractedFolder).absoluteFilePath()));
}

void MainWindow::setFileOpener(std::function<bool(const QUrl &)> opener)
{
    opening->setOpener(std::move(opener));
}

void MainWindow::setPassword(QString newPassword)
{
    password = std::move(newPassword);
}

void MainWindow::clearFile()
{
    if (!stopRunFirst(clearWhenStopped))
        resetToEmpty();
}

void MainWindow::resetToEmpty()
{
    currentFile = QString();
    password = QString();
    ui->dropZone->setText(QString());
    ui->dropZone->setDetail(QString());
    ui->dropZone->setSizeText(QString());
    ui->dropZone->setCompact(false);
    enableRunButtons(false);
    ui->clearButton->hide();
    ui->progressBar->hide();
    progressDetails->hide();
    logPanel->dismiss();
    openFolderButton->hide();
    extractedFolder = QString();
    contentsView->clear();
    contentsView->hide();
    notices->clear();
}

void MainWindow::testBackup()
{
    if (mayStartRun())
        startRun(*test);
}

void MainWindow::extractToPath(const QString &destDir)
{
    if (!mayStartRun())
        return;
    extraction->setDestination(destDir);
    startRun(*extraction);
}

QString MainWindow::destinationForRun()
{
    // Starts where the archive is.
    const QString start = currentFile.isEmpty() ? QString() : QFileInfo(currentFile).absolutePath();
    return chooseDestination(this, start, QFileInfo(currentFile).baseName());
}

void MainWindow::extractTo()
{
    const QString destDir = destinationForRun();
    if (destDir.isNull())
        return;
    extractToPath(destDir);
}

void MainWindow::rescueTo()
{
    if (!mayStartRun())
        return;
    const QString destDir = destinationForRun();
    if (destDir.isNull())
        return;
    extraction->setDestination(destDir);
    extraction->rescueNextRun();
    startRun(*extraction);
}

void MainWindow::restoreInto()
{
    if (!mayStartRun())
        return;
    const QString start = QFileInfo(currentFile).absolutePath();
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Restore into a folder"),
                                                             start, QFileDialog::ShowDirsOnly);
    if (folder.isNull())
        return;
    restore->setFolder(folder);
    startRun(*restore);
}

void MainWindow::askPasswordNow()
{
    if (currentFile.isEmpty() || isRunning())
        return;
    if (const std::optional<QString> given = askForPasswordOf(this, currentFile)) {
        password = *given;
        notices->passwordGiven();
    }
}

void MainWindow::extractProgress(float percent)
{
    // Values far outside the bar's range are dropped here, as the bar would drop them, before the
    // conversion to int could overflow.
    if (!std::isfinite(percent) || std::fabs(percent) > 1e9f)
        return;
    // A percentage comes only with a known size: a bar left busy by a stream measures again.
    if (ui->progressBar->maximum() == 0)
        ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(int(percent));
}

void MainWindow::cancelExtraction()
{
    if (job)
        job->stop();
}

bool MainWindow::stopRunFirst(bool &thenAct)
{
    if (!isRunning())
        return false;
    askingToStop = true;
    const bool yes = runFlow->askToStop();
    askingToStop = false;
    if (yes) {
        thenAct = true;
        cancelExtraction();
    }
    // A run that ended while the question was open is shown now that it is answered, from the
    // event loop: a close asked for is then no longer inside this close's own event.
    if (std::exchange(endedWhileAsked, false))
        QMetaObject::invokeMethod(
            this, [this] { endRun(job->outcome()); }, Qt::QueuedConnection);
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window closes once the run has stopped and cleaned up; no run goes on unseen.
    if (stopRunFirst(closeWhenStopped))
        event->ignore();
    else
        QMainWindow::closeEvent(event);
}

void MainWindow::appendLog(const QString &line)
{
    logPanel->reveal();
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

bool MainWindow::mayStartRun()
{
    // One run at a time: a second one could clean up into the first one's folder.
    if (isRunning()) {
        logNote(tr("An extraction is already running."));
        return false;
    }
    return !currentFile.isEmpty();
}

ExtractionSession::Request MainWindow::runRequest() const
{
    // The run goes with the path and password of this moment.
    ExtractionSession::Request request;
    request.source = currentFile;
    request.password = password;
    request.jobs = usableCores();
    request.afterEachRead = readHook;
    return request;
}

void MainWindow::startRun(RunFlow &flow)
{
    const std::optional<ExtractionSession::Request> request = flow.request(runRequest());
    if (!request)
        return;
    job = new RunJob(*request, this);
    runFlow = &flow;
    job->setPasswordPrompt([this, &flow] {
        std::optional<QString> given = flow.askPassword();
        if (given) {
            password = *given;
            notices->passwordGiven();
        }
        return given;
    });
    connect(job, &RunJob::walkStarting, this, &MainWindow::showRunStarting);
    connect(job, &RunJob::progress, this, &MainWindow::extractProgress);
    connect(job, &RunJob::progressFacts, this, &MainWindow::showProgressFacts);
    connect(job, &RunJob::logMessage, this, &MainWindow::appendLog);
    connect(job, &RunJob::finished, this, [this](const RunOutcome &outcome) {
        if (askingToStop)
            endedWhileAsked = true;
        else
            endRun(outcome);
    });
    enableRunButtons(false);
    cancelButton->show();
    job->start();
}

void MainWindow::endRun(const RunOutcome &outcome)
{
    RunJob *ended = std::exchange(job, nullptr);
    RunFlow &flow = *std::exchange(runFlow, nullptr);
    cancelButton->hide();
    enableRunButtons(!currentFile.isEmpty() && !notices->refusesRuns());
    // The controls are updated as they are now, which may differ from the start of the run.
    if (ended->walked()) {
        ui->openBackupButton->setEnabled(true);
        ui->progressBar->hide();
        progressDetails->hide();
    }
    if (flow.present(*ended, outcome) && mayStartRun())
        startRun(flow);
    ended->deleteLater();
    if (isRunning())
        return;
    // A Clear or a close asked for during the run (or the runs before it) happens once the
    // outcome is shown.
    if (std::exchange(clearWhenStopped, false))
        resetToEmpty();
    if (std::exchange(closeWhenStopped, false))
        close();
}

void MainWindow::showRunStarting()
{
    ui->progressBar->show();
    progressFile->setText(QString());
    progressFacts->setText(QString());
    progressDetails->show();
    ui->logTextEdit->clear();
    logPanel->dismiss();
    ui->openBackupButton->setEnabled(false);
    enableRunButtons(false);
    openFolderButton->hide();
}

void MainWindow::showProgressFacts(const ProgressFacts &facts)
{
    // A stream of unknown size: the bar is busy, and the facts say how much was read.
    if (!facts.knowsTotal())
        ui->progressBar->setRange(0, 0);
    progressFacts->setText(describeProgress(facts));
    // As the log shows names: control and bidirectional characters made visible.
    progressFile->setText(showControlCharacters(facts.currentFile));
}

void MainWindow::showExtracted(const QString &folder, bool rescued)
{
    showDone(folder, rescued ? tr("Rescued backup in %1") : tr("Extracted backup in %1"));
}

void MainWindow::showDone(const QString &folder, const QString &said)
{
    ui->dropZone->setText(said.arg(folder));
    ui->dropZone->setDetail(QString());
    ui->dropZone->setSizeText(QString());
    // The archive stays loaded: it can be extracted again, elsewhere or with another choice.
    extractedFolder = folder;
    openFolderButton->show();
}
