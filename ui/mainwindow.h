#pragma once

#include "archive/run/extractionsession.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <optional>

struct ArchiveOptions;
struct ProgressFacts;
struct RunOutcome;
class ContentsView;
class ElidingLabel;
class QLabel;
class QPushButton;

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
    void openBackupFile(QString filename);
    void setPassword(QString password);
    void clearFile();
    void extractTo();
    // One run into a new folder, named after the archive, below destDir; the outcome is shown in
    // the window.
    void extractToPath(QString destDir);
    void extractProgress(float percent);

public:
    // Decodes the whole loaded archive without writing anything, then shows each file's real
    // size and whether the test passed.
    void testBackup();
    // Stops the running extraction or test at its next read; a partly extracted folder is
    // removed.
    void cancelExtraction();
    // Called on the run's thread after each of its reads (tests slow runs down with it).
    void setReadHook(std::function<void()> hook) { readHook = std::move(hook); }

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
    // While a run is going: asks whether to stop it. @return true when the user said Yes.
    bool askToStopRun();
    // Asks for the password of an encrypted archive on this thread, for a run on another.
    std::function<std::optional<QString>()> passwordPrompt();
    // What a run on the worker came to, and what the window saw of it on the way.
    struct WorkerRun
    {
        RunOutcome outcome;
        bool walked = false; // its walk began: the progress bar was shown
        QString lastError;   // the last message it reported
    };
    // Runs the session on a thread of its own while this one keeps the window going, with the
    // Cancel button shown, and the progress bar once the walk begins.
    WorkerRun runOnWorker(ExtractionSession &session);
    // The box of a run whose source cannot be opened, is not a regular file or is no backup.
    void showSourceFailure(RunFailure failure, const QString &source);
    // The run's walk begins: the progress bar shows, the log of an earlier run goes.
    void showRunStarting();
    // Whether the destination has room for the run, or the user wants it to go ahead anyway.
    bool roomForRun(const ExtractionSession::Request &request);
    // Under the bar: the file at hand, the bytes done and to do, the speed and the time left.
    void showProgressFacts(const ProgressFacts &facts);
    bool running() const { return runningSession != nullptr; }
    static QString folderErrorMessage(const RunOutcome &outcome, const QString &outputPath);

    Ui::MainWindow *ui;
    QString currentFile;
    QString password;
    QPushButton *cancelButton = nullptr;
    QPushButton *testButton = nullptr;
    QWidget *progressDetails = nullptr; // under the bar while a run goes
    ElidingLabel *progressFile = nullptr;
    QLabel *progressFacts = nullptr;
    QPushButton *openFolderButton = nullptr;     // after a successful run: opens its folder
    ContentsView *contentsView = nullptr;        // what the loaded archive holds
    QString extractedFolder;                     // the output folder of the last successful run
    ExtractionSession *runningSession = nullptr; // the one run at a time, while it goes
    bool closeWhenStopped = false;
    bool testing = false; // the run going is a test: it writes nothing
    bool clearWhenStopped = false;
    std::function<void()> readHook;
    bool rescueNextRun = false; // the next run rescues what can be read
};
