#pragma once

// Reads and drives the window's contents tree as a user sees it: rows by their shown path,
// in the order shown.

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QStringList>
#include <QTreeView>

namespace contentstree {

inline QString shownName(const QModelIndex &index)
{
    return index.sibling(index.row(), 0).data().toString();
}

// Every row below parent, depth first in the order shown, as "folder/sub/name".
inline QStringList shownPaths(const QAbstractItemModel *model,
                              const QModelIndex &parent = QModelIndex(),
                              const QString &above = QString())
{
    QStringList paths;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QString path = above.isEmpty() ? shownName(index) : above + '/' + shownName(index);
        paths << path << shownPaths(model, index, path);
    }
    return paths;
}

// The names of the rows right below parent, in the order shown.
inline QStringList shownChildren(const QAbstractItemModel *model,
                                 const QModelIndex &parent = QModelIndex())
{
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << shownName(model->index(row, 0, parent));
    return names;
}

// The row shown at path, in the given column; invalid when there is none.
inline QModelIndex rowAt(const QAbstractItemModel *model, const QString &path, int column = 0)
{
    QModelIndex parent;
    const QStringList parts = path.split('/');
    for (const QString &part : parts) {
        QModelIndex found;
        for (int row = 0; row < model->rowCount(parent) && !found.isValid(); ++row) {
            if (shownName(model->index(row, 0, parent)) == part)
                found = model->index(row, 0, parent);
        }
        if (!found.isValid())
            return QModelIndex();
        parent = found;
    }
    return parent.sibling(parent.row(), column);
}

// Selects the rows at these paths, as a click with Ctrl held on each would.
inline bool select(QTreeView *tree, const QStringList &paths)
{
    tree->selectionModel()->clearSelection();
    for (const QString &path : paths) {
        const QModelIndex index = rowAt(tree->model(), path);
        if (!index.isValid())
            return false;
        tree->selectionModel()->select(index,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    return true;
}

} // namespace contentstree
