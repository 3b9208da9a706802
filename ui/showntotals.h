#pragma once

#include <QHash>
#include <QtGlobal>

#include <functional>

struct ContentsNode;

// What the files that pass a filter add up to below a folder.
struct ShownTotals
{
    int files = 0;
    qint64 stored = 0;
    qint64 shown = 0;    // of the files with a size to show (see ContentsModel::shownSizeOf)
    bool partly = false; // some file passed has no size to show: shown is a lower bound
};

// Adds up, in one walk of the tree below root, the files that pass, for root and every folder
// below it. sizeOf is the size a file shows, negative when it has none.
QHash<const ContentsNode *, ShownTotals>
addUpShown(const ContentsNode &root, const std::function<bool(const ContentsNode &)> &passes,
           const std::function<qint64(const ContentsNode &)> &sizeOf);
