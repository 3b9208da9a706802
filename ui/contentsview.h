#pragma once

#include "archive/read/archiveoptions.h"
#include "archive/run/runoutcome.h"
#include "ui/contentsmodel.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class ContentsMenu;
class ElidingLabel;
class QLineEdit;
class RunJob;
class QTreeView;
class ViewportNotice;

// What is inside the loaded archive: a sortable tree of its folders and files with their size and
// date, a filter field, and a line that counts them. The archive is listed on a thread of
// its own and the tree fills as it is read. Selected files, and the files shown below a selected
// folder, are the ones chosen for extraction.
class ContentsView : public QWidget
{
    Q_OBJECT

public:
    explicit ContentsView(QWidget *parent = nullptr);
    ~ContentsView() override;

    // Forgets what was shown and starts listing archive.
    void load(const QString &archive);
    // Stops a listing and shows nothing.
    void clear();
    bool isListing() const { return listing != nullptr; }
    // How the last listing ended: Broken when its headers broke off.
    RunFailure listingFailure() const { return listingEnd; }

    int fileCount() const { return model->fileCount(); }
    // As the listing learned them from the archive's metadata; optionsKnown() says whether it has.
    const ArchiveOptions &options() const { return archiveOptions; }
    bool optionsKnown() const { return haveOptions; }
    // What a test found: each file's real size by stored path, and its verdict for the status
    // line ("Test passed", or what failed).
    void showTestResult(const QHash<QByteArray, qint64> &sizes, const QString &verdict);
    // The total the window shows: real when known, else stored.
    bool sizesKnown() const { return model->sizesKnown(); }
    qint64 totalSize() const { return model->shownTotal(); }
    // The real size of the chosen files (all when none is chosen) once a test of a compressed or
    // encrypted archive found every file's size; -1 otherwise.
    qint64 knownSizeOfChosen() const;
    // The stored paths of the chosen files; empty when nothing is selected.
    QSet<QByteArray> chosenPaths() const;
    // The stored paths a run extracts: the chosen files', or every file's when none is chosen.
    QVector<QByteArray> pathsOfRun() const;
    int chosenFileCount() const { return chosenFiles; }

    // Runs may start from the tree (its menu, Enter on a file).
    void setRunsAllowed(bool allowed);
    void focusTree();
    // Ctrl+F: to the filter field, its text selected for typing over.
    void focusFilter();
    // In the order they are on the screen.
    QWidget *filterField() const;
    QWidget *treeView() const;

    // Called on the listing's thread after each of its reads (tests slow a listing down with it).
    void setReadHook(std::function<void()> hook) { readHook = std::move(hook); }

signals:
    // The chosen files changed: files is their number, 0 when nothing is selected.
    void chosenChanged(int files);
    // The archive's options are known: whether it is encrypted, how it is compressed.
    void optionsLearned(const ArchiveOptions &options);
    void listingFinished();
    // The tree's menu asks to extract what is selected.
    void extractRequested();
    // Enter, a double click or the menu asks to open a file: its stored paths (all spell the
    // one file), and its path as shown.
    void openRequested(const QSet<QByteArray> &storedPaths, const QString &shownPath);

private:
    void stopListing();
    void addBatch(const QVector<ListedEntry> &entries);
    void finishListing(const RunOutcome &outcome);
    void applyFilter(const QString &text);
    void updateChosen();
    void updateStatus();
    void learnOptions(const ArchiveOptions &options);
    void updateColumns();
    void requestOpen(const QModelIndex &index);

    ContentsModel *model;
    ContentsFilter *filter;
    QLineEdit *filterEdit;
    QTreeView *tree;
    ElidingLabel *status;
    ViewportNotice *noMatches; // over the tree while a filter shows nothing
    ContentsMenu *menu;
    bool runsAllowed = false;

    RunJob *listing = nullptr; // the listing going, owned
    QString problem;           // why the last listing stopped short
    RunFailure listingEnd = RunFailure::None;
    QString verdict; // what the last test of this archive found
    ArchiveOptions archiveOptions;
    bool haveOptions = false;
    std::function<void()> readHook;

    QVector<const ContentsNode *> chosen;
    int chosenFiles = 0;
    qint64 chosenBytes = 0;      // their real sizes when all are known, else their stored sizes
    bool chosenAllKnown = false; // each chosen file has a real size
};
