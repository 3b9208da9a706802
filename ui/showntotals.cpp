/*
 * Totals are built from the leaves up: a file answers for itself, a folder for the sum of its
 * children, stored under its node's address on the way back. The keys are plain pointers into the
 * tree, so a result is of use only while those nodes exist.
 */
#include "ui/showntotals.h"

#include "ui/contentsmodel.h"

namespace {
ShownTotals addUp(const ContentsNode &node, const std::function<bool(const ContentsNode &)> &passes,
                  const std::function<qint64(const ContentsNode &)> &sizeOf,
                  QHash<const ContentsNode *, ShownTotals> &totals)
{
    ShownTotals sum;
    if (!node.folder) {
        if (passes(node)) {
            const qint64 size = sizeOf(node);
            sum.files = 1;
            sum.stored = node.size;
            // Sizes 300 and -1 in one folder give shown 300 with partly set.
            sum.shown = qMax<qint64>(size, 0);
            sum.partly = size < 0;
        }
        return sum;
    }
    for (const auto &child : node.children) {
        const ShownTotals below = addUp(*child, passes, sizeOf, totals);
        sum.files += below.files;
        sum.stored += below.stored;
        sum.shown += below.shown;
        sum.partly |= below.partly;
    }
    // Folders where nothing passed get an entry too, all zeros; files get none.
    totals.insert(&node, sum);
    return sum;
}
} // namespace

QHash<const ContentsNode *, ShownTotals>
addUpShown(const ContentsNode &root, const std::function<bool(const ContentsNode &)> &passes,
           const std::function<qint64(const ContentsNode &)> &sizeOf)
{
    QHash<const ContentsNode *, ShownTotals> totals;
    addUp(root, passes, sizeOf, totals);
    return totals;
}
