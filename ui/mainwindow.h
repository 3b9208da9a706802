#pragma once

#include <QMainWindow>
#include <QString>

struct RunOutcome;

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

private:
    void warnUnreadable(const QString &filename);
    static QString folderErrorMessage(const RunOutcome &outcome, const QString &outputPath);

    Ui::MainWindow *ui;
    QString currentFile;
    QString password;
};
