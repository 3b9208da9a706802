#pragma once

#include <QObject>

class QMenu;
class QPoint;
class QTreeView;

// The tree's context menu: "Extract selected...", "Open" (a file) and "Copy path" (the shown
// paths of the selected rows). It pops up without a loop of its own: the window stays live.
class ContentsMenu : public QObject
{
    Q_OBJECT

public:
    explicit ContentsMenu(QTreeView *tree);

    // Runs may start (an archive is loaded and no run goes).
    void setRunsAllowed(bool allowed) { runsAllowed = allowed; }

signals:
    void extractRequested();
    // The file at the row shown at index, of the tree's model.
    void openRequested(const QModelIndex &index);

private:
    void popUp(const QPoint &at);
    void copyPaths();

    QTreeView *const tree;
    bool runsAllowed = false;
};
