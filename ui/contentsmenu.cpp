/*
 * Builds a fresh menu at each request and enables its actions from the selection, the row asked
 * for and whether runs are allowed. Extracting and opening are only signalled to the owner;
 * copying paths is done here.
 */
#include "ui/contentsmenu.h"

#include "ui/contentsmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

ContentsMenu::ContentsMenu(QTreeView *view) : QObject(view), tree(view)
{
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, &ContentsMenu::popUp);
}

void ContentsMenu::popUp(const QPoint &at)
{
    // The row under the pointer, or the current one when the menu key asked.
    QModelIndex row = tree->indexAt(at);
    if (!row.isValid())
        row = tree->currentIndex();
    const ContentsNode *node = ContentsModel::nodeAt(row);
    // Extract and copy work on the selection, while open works on the single row found above.
    const bool selected = tree->selectionModel()->hasSelection();

    auto *menu = new QMenu(tree);
    menu->setObjectName(QStringLiteral("contentsMenu"));
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *extract =
        menu->addAction(tr("&Extract selected..."), this, &ContentsMenu::extractRequested);
    extract->setEnabled(runsAllowed && selected);
    // The model may change while the menu is open: a persistent index follows its row and turns
    // invalid if the row goes.
    const QPersistentModelIndex file(row.sibling(row.row(), ContentsModel::NameColumn));
    QAction *open = menu->addAction(tr("&Open"), this, [this, file] {
        if (file.isValid())
            emit openRequested(file);
    });
    open->setEnabled(runsAllowed && node && !node->folder);
    QAction *copy = menu->addAction(tr("&Copy path"), this, &ContentsMenu::copyPaths);
    copy->setEnabled(selected);
    menu->popup(tree->viewport()->mapToGlobal(at));
}

void ContentsMenu::copyPaths()
{
    QStringList paths;
    const QModelIndexList rows = tree->selectionModel()->selectedRows(ContentsModel::NameColumn);
    for (const QModelIndex &row : rows) {
        if (const ContentsNode *node = ContentsModel::nodeAt(row))
            paths << node->path;
    }
    // Selected rows come in no promised order, so the paths are sorted.
    paths.sort();
    QApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
}
