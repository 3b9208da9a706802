#pragma once

#include "archive/run/extractionsession.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

struct ArchiveOptions;
class ArchiveNotices;
class QAction;
struct ProgressFacts;
struct RunOutcome;
class ContentsView;
class ElidingLabel;
class ExtractionFlow;
class LogPanel;
class OpenFlow;
class QLabel;
class QPushButton;
class RunFlow;
class RestoreFlow;
class RunJob;
class TestFlow;
class WarningBar;

namespace Ui {
class MainWindow;
}

// The desktop face: holds at most one archive, loads and forgets it, and extracts it into a
// folder of the user's choice with a progress bar and a log of problems.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    void openBackup();
    void openBackupFile(const QString &filename);
    void setPassword(QString password);
    void clearFile();
    void extractTo();
    // Starts one run into a new folder, named after the archive, below destDir; its outcome is
    // shown in the window when it ends.
    void extractToPath(const QString &destDir);
    void extractProgress(float percent);

public:
    // Under the bar: the file at hand, the bytes done and to do, the speed and the time left; the
    // bar is busy while the archive's size is not known.
    void showProgressFacts(const ProgressFacts &facts);
    // Starts decoding the whole loaded archive without writing anything; when it ends, each file's
    // real size shows, and whether the test passed.
    void testBackup();
    // Asks for a folder and rescues what can be read of the loaded archive into a new folder
    // below it.
    void rescueTo();
    // Asks for an existing folder, shows what a restore would do there and asks whether to replace
    // or keep existing files; then restores the loaded archive into it, all or nothing.
    void restoreInto();
    // Stops the running extraction or test at its next read; a partly extracted folder is
    // removed.
    void cancelExtraction();
    // Called on the run's thread after each of its reads (tests slow runs down with it).
    void setReadHook(std::function<void()> hook) { readHook = std::move(hook); }
    // How a file is handed to the desktop's application for it (tests keep it from launching
    // one); by default QDesktopServices::openUrl.
    void setFileOpener(std::function<bool(const QUrl &)> opener);
    // A run goes: an extraction, a test, or the rescue asked for after one. Its outcome has been
    // shown once it no longer goes.
    bool isRunning() const { return job != nullptr; }

protected:
    // Closing during a run asks whether to stop it first.
    void closeEvent(QCloseEvent *event) override;

private:
    void warnUnreadable(const QString &filename);
    void resetToEmpty();
    // Grows a small window so that the contents tree has room.
    void makeRoomForContents();
    void showChosenOnExtractButton(int files);
    // Beside the archive's name: encrypted, and how it is compressed.
    void showArchiveKind(const ArchiveOptions &options);
    // The buttons that start a run, as the loaded archive and a run going allow.
    void enableRunButtons(bool enable);
    void openOutputFolder();
    void appendLog(const QString &line);
    // A line of the window's own, time-stamped like the run's.
    void logNote(const QString &message);
    // While a run goes, a Clear or a close asks first whether to stop it; with Yes the run is
    // stopped and thenAct set, for its end to act on. @return false when no run goes: act now.
    bool stopRunFirst(bool &thenAct);
    // One run at a time, of a loaded archive.
    bool mayStartRun();
    // What every run starts from: the archive loaded now, its password, the threads, the hook.
    ExtractionSession::Request runRequest() const;
    // Starts the run flow asks for, if it asks for one, as the window's job: the window stays
    // responsive, Cancel shows, and the progress bar once the walk begins.
    void startRun(RunFlow &flow);
    // The job's run has ended: the controls as they are now, its outcome shown, then the run that
    // follows it, or else what was asked for during it (Clear, close).
    void endRun(const RunOutcome &outcome);
    // The folder a run makes its own below; null when the user cancelled.
    QString destinationForRun();
    // The password of the loaded archive, asked for before any run until it is right.
    void askPasswordNow();
    // The run's walk begins: the progress bar shows, the log of an earlier run goes.
    void showRunStarting();
    // An extraction's folder holds what it extracted, or with rescued, what could be read.
    void showExtracted(const QString &folder, bool rescued);
    // A run's folder holds its files: said in the drop zone, and "Open folder" shows it.
    void showDone(const QString &folder, const QString &said);

    Ui::MainWindow *ui;
    QString currentFile;
    QString password;
    QPushButton *cancelButton = nullptr;
    QPushButton *testButton = nullptr;
    QWidget *progressDetails = nullptr; // under the bar while a run goes
    ElidingLabel *progressFile = nullptr;
    QLabel *progressFacts = nullptr;
    QPushButton *openFolderButton = nullptr; // after a successful run: opens its folder
    ContentsView *contentsView = nullptr;    // what the loaded archive holds
    LogPanel *logPanel = nullptr;            // below it, the log of the last run
    WarningBar *warningBar = nullptr;        // above it: what is wrong with it, or what it needs
    ArchiveNotices *notices = nullptr;       // what the bar says
    QString extractedFolder;                 // the output folder of the last successful run
    ExtractionFlow *extraction = nullptr;    // the two kinds of run
    TestFlow *test = nullptr;
    OpenFlow *opening = nullptr; // a file extracted alone and handed to the desktop
    RestoreFlow *restore = nullptr;
    QAction *restoreAction = nullptr;
    RunJob *job = nullptr;      // the one run at a time, while it goes
    RunFlow *runFlow = nullptr; // what kind of run it is
    bool closeWhenStopped = false;
    bool clearWhenStopped = false;
    bool askingToStop = false;    // the question of stopRunFirst is open
    bool endedWhileAsked = false; // and the run ended meanwhile: shown once it is answered
    std::function<void()> readHook;
};
