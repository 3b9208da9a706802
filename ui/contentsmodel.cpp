/*
 * Builds a folder tree from the flat list of stored paths, batch by batch, and shows it through a
 * filtering and sorting proxy. Each node keeps its own totals, which addEntries() moves along the
 * whole path of an entry, so that a cell is read without walking the tree. Decoded sizes come
 * later, in one pass over the tree, and replace the stored ones in the size column. While a filter
 * text is set, the proxy shows sums of its own for folders, cached until the text or the model
 * changes.
 */
#include "ui/contentsmodel.h"

#include "archive/read/headerfield.h"
#include "archive/run/bytesize.h"
#include "ui/visibletext.h"

#include <QApplication>
#include <QDateTime>
#include <QStyle>

#include <algorithm>
#include <unordered_map>

namespace {
// Marks every node of a subtree as announced, with its row.
void attach(ContentsNode &node)
{
    // The row of the node passed in is left to the caller; only the rows below it are set here.
    node.attached = true;
    for (size_t i = 0; i < node.children.size(); ++i) {
        node.children[i]->row = int(i);
        attach(*node.children[i]);
    }
}
} // namespace

ContentsModel::ContentsModel(QObject *parent)
    : QAbstractItemModel(parent), root(std::make_unique<ContentsNode>())
{
    // The root is never shown: it stands for the invalid index. It counts as announced from the
    // start, so top-level nodes go through row insertion like those below any announced folder.
    root->folder = true;
    root->attached = true;
    if (QStyle *style = QApplication::style()) {
        folderIcon = style->standardIcon(QStyle::SP_DirIcon);
        fileIcon = style->standardIcon(QStyle::SP_FileIcon);
    }
}

ContentsModel::~ContentsModel() = default;

void ContentsModel::clear()
{
    beginResetModel();
    // Every node dies here, so a ContentsNode pointer taken before the reset must not be used
    // after it.
    root = std::make_unique<ContentsNode>();
    root->folder = true;
    root->attached = true;
    differs = false;
    decodedKnown = false;
    wholeDecoded = false;
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, SizeColumn, SizeColumn);
}

void ContentsModel::setStoredDiffers(bool storedDiffer)
{
    if (storedDiffer == differs)
        return;
    emit layoutAboutToBeChanged();
    differs = storedDiffer;
    emit layoutChanged();
    // Besides renewing the header's text, this signal makes ContentsFilter drop its cached totals,
    // which were added up from the sizes shown before.
    emit headerDataChanged(Qt::Horizontal, SizeColumn, SizeColumn);
}

namespace {
// Sets each file's real size from sizes and each folder's total of the known ones below.
qint64 applyDecoded(ContentsNode &node, const QHash<QByteArray, qint64> &sizes)
{
    if (!node.folder) {
        // The same path stored twice holds what was stored last, as its stored size does.
        node.decoded = -1;
        // A path missing from sizes keeps the value found so far, or -1 when none was found.
        for (const QByteArray &path : node.storedPaths)
            node.decoded = sizes.value(path, node.decoded);
        // An unknown file adds 0 to its folder but keeps -1 itself. With files of 100 bytes and
        // unknown size, the folder gets 100 and is marked as partly decoded.
        return qMax<qint64>(node.decoded, 0);
    }
    node.decoded = 0;
    node.partlyDecoded = false;
    for (const auto &child : node.children) {
        node.decoded += applyDecoded(*child, sizes);
        // The mark climbs: one unknown file marks each folder above it, up to the root.
        node.partlyDecoded |= child->folder ? child->partlyDecoded : child->decoded < 0;
    }
    return node.decoded;
}
} // namespace

void ContentsModel::setDecodedSizes(const QHash<QByteArray, qint64> &sizes)
{
    // Sizes and sorting change everywhere at once: the views are told once.
    emit layoutAboutToBeChanged();
    applyDecoded(*root, sizes);
    decodedKnown = true;
    wholeDecoded = !root->partlyDecoded;
    emit layoutChanged();
    emit headerDataChanged(Qt::Horizontal, SizeColumn, StoredColumn);
}

qint64 ContentsModel::shownSizeOf(const ContentsNode &node) const
{
    if (!differs)
        return node.size;
    // Until the decoded sizes arrive the stored size stands in, and the header then reads
    // "Stored". Afterwards the result may be -1 for a file.
    return decodedKnown ? node.decoded : node.size;
}

void ContentsModel::addEntries(const QVector<ListedEntry> &entries)
{
    // New nodes hang below their announced parent in pending until the batch ends; nodes below a
    // new node go straight into it, as no view knows of them yet. Each announced parent is then
    // told once, in the order it was first added to.
    std::vector<ContentsNode *> grown;
    std::unordered_map<ContentsNode *, std::vector<std::unique_ptr<ContentsNode>>> pending;
    std::vector<ContentsNode *> changed; // announced folders whose totals moved
    QHash<ContentsNode *, bool> changedSeen;

    for (const ListedEntry &entry : entries) {
        // Empty and "." parts are dropped, so "./a//b.txt" and "a/b.txt" lead to the same node. A
        // ".." stays as a plain name.
        QList<QByteArray> parts = entry.storedPath.split('/');
        parts.erase(
            std::remove_if(parts.begin(), parts.end(),
                           [](const QByteArray &part) { return part.isEmpty() || part == "."; }),
            parts.end());
        // A path with nothing left, such as "./", still gets a node, which is shown as "(no
        // name)".
        if (parts.isEmpty())
            parts.append(QByteArray());

        ContentsNode *node = root.get();
        // The folders whose totals this entry moves, from the root down to the file's own folder.
        std::vector<ContentsNode *> folders = {node};
        for (int i = 0; i < parts.size(); ++i) {
            const bool isFile = i == parts.size() - 1;
            // The prefix keeps a file and a folder of one name apart: "fa" and "da" can both sit
            // under one parent. The key holds the raw bytes, so two names that merely look alike
            // when shown stay two nodes.
            const QByteArray key = (isFile ? "f" : "d") + parts[i];
            ContentsNode *child = node->byName.value(key);
            if (!child) {
                auto made = std::make_unique<ContentsNode>();
                child = made.get();
                child->folder = !isFile;
                child->name = showControlCharacters(shownBytes(parts[i]));
                // Made of shown names, for display, filtering and copying; the archive's own bytes
                // are kept in storedPaths.
                child->path = node == root.get() ? child->name : node->path + '/' + child->name;
                child->parent = node;
                // Entered at once, though the node may still wait in pending: a later entry of the
                // same batch must find it instead of making a second one.
                node->byName.insert(key, child);
                if (node->attached) {
                    auto &waiting = pending[node];
                    if (waiting.empty())
                        grown.push_back(node);
                    waiting.push_back(std::move(made));
                } else {
                    // No view knows this parent yet, so the row can be given right away without
                    // any signal.
                    child->row = int(node->children.size());
                    node->children.push_back(std::move(made));
                }
            }
            node = child;
            if (!isFile)
                folders.push_back(node);
        }

        // node is the file. The same path again replaces what was stored before it.
        const bool again = !node->storedPaths.isEmpty();
        // For a path stored first with 100 bytes and then with 40, this is -60: each folder above
        // shrinks by 60 and its file count stays.
        const qint64 sizeChange = entry.size - node->size;
        if (!node->storedPaths.contains(entry.storedPath))
            node->storedPaths.append(entry.storedPath);
        node->size = entry.size;
        node->modified = entry.modified;
        // A node still in pending has no row to report; its final values are read once it is
        // inserted.
        if (again && node->attached) {
            emit dataChanged(indexOf(node, SizeColumn), indexOf(node, ModifiedColumn));
        }
        for (ContentsNode *folder : folders) {
            folder->size += sizeChange;
            folder->files += again ? 0 : 1;
            folder->modified = qMax(folder->modified, entry.modified);
            // Folders made in this batch are left out, as their insertion announces them, and so
            // is the root, which has no row.
            if (folder != root.get() && folder->attached && !changedSeen.contains(folder)) {
                changedSeen.insert(folder, true);
                changed.push_back(folder);
            }
        }
    }

    for (ContentsNode *parentNode : grown) {
        auto &waiting = pending[parentNode];
        // New rows go to the end, so no existing row number shifts. With 5 children and 3 waiting,
        // rows 5 to 7 are announced.
        const int first = int(parentNode->children.size());
        beginInsertRows(indexOf(parentNode), first, first + int(waiting.size()) - 1);
        for (auto &child : waiting)
            parentNode->children.push_back(std::move(child));
        for (size_t i = size_t(first); i < parentNode->children.size(); ++i) {
            // Rows must be right before endInsertRows(), since views and the proxy ask for indexes
            // as soon as it signals.
            parentNode->children[i]->row = int(i);
            attach(*parentNode->children[i]);
        }
        endInsertRows();
    }
    for (ContentsNode *folder : changed)
        emit dataChanged(indexOf(folder, SizeColumn), indexOf(folder, ModifiedColumn));
}

const ContentsNode *ContentsModel::nodeAt(const QModelIndex &index)
{
    // Asked through data() and not through the internal pointer, so an index of the proxy works
    // too. An invalid index gives null.
    return index.data(NodeRole).value<const ContentsNode *>();
}

QString ContentsModel::shownSize(qint64 bytes)
{
    return byteSizeText(bytes);
}

QString ContentsModel::shownCount(int files)
{
    return files == 1 ? tr("1 file") : tr("%L1 files").arg(files);
}

QString ContentsModel::shownDate(qint64 secondsSince1970)
{
    // A negative time means that no date is known, while 0 is a real date.
    if (secondsSince1970 < 0)
        return QStringLiteral("\u2014");
    return QDateTime::fromSecsSinceEpoch(secondsSince1970)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

ContentsNode *ContentsModel::nodeFor(const QModelIndex &index) const
{
    // Only for this model's own indexes: a proxy's internal pointer is something else and must not
    // be cast here.
    return index.isValid() ? static_cast<ContentsNode *>(index.internalPointer()) : root.get();
}

QModelIndex ContentsModel::indexOf(ContentsNode *node, int column) const
{
    // The counterpart of nodeFor(): the root becomes the invalid index. Other nodes need their row
    // set, so a node still waiting in pending must not be passed.
    return node == root.get() ? QModelIndex() : createIndex(node->row, column, node);
}

QModelIndex ContentsModel::index(int row, int column, const QModelIndex &parent) const
{
    const ContentsNode *parentNode = nodeFor(parent);
    if (row < 0 || column < 0 || column >= ColumnCount ||
        size_t(row) >= parentNode->children.size())
        return QModelIndex();
    return createIndex(row, column, parentNode->children[size_t(row)].get());
}

QModelIndex ContentsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    // A valid index never stands for the root, so its node has a parent.
    return indexOf(nodeFor(child)->parent);
}

int ContentsModel::rowCount(const QModelIndex &parent) const
{
    // Only the first column has children, as Qt's views expect; the invalid index has column -1
    // and passes.
    if (parent.column() > 0)
        return 0;
    return int(nodeFor(parent)->children.size());
}

int ContentsModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant ContentsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const ContentsNode *node = nodeFor(index);
    // Answered for every column, so nodeAt() works on whichever cell was clicked.
    if (role == NodeRole)
        return QVariant::fromValue(node);
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole)
            return node->name.isEmpty() ? tr("(no name)") : node->name;
        if (role == Qt::ToolTipRole)
            return node->path;
        if (role == Qt::DecorationRole)
            return node->folder ? folderIcon : fileIcon;
        break;
    case SizeColumn:
    case StoredColumn: {
        const qint64 bytes = index.column() == StoredColumn ? node->size : shownSizeOf(*node);
        // A file passes -1 as its count, which leaves "in %2" out of the tooltip. The lower bound
        // concerns only the size column, once it shows decoded sizes.
        return sizeCell(role, bytes, node->folder ? node->files : -1,
                        index.column() == SizeColumn && node->partlyDecoded && differs &&
                            decodedKnown);
    }
    case ModifiedColumn:
        if (role == Qt::DisplayRole)
            return shownDate(node->modified);
        if (role == Qt::ToolTipRole && node->modified >= 0)
            return QDateTime::fromSecsSinceEpoch(node->modified)
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant ContentsModel::sizeCell(int role, qint64 bytes, int files, bool lowerBound)
{
    // Tested first, as a negative size marks a file that was not decoded and must not be formatted
    // as a number.
    if (bytes < 0) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("\u2014");
        if (role == Qt::ToolTipRole)
            return tr("Could not be decoded; the log says why");
    } else if (lowerBound) {
        // The files that could not be decoded have no size: the rest is a lower bound.
        if (role == Qt::DisplayRole)
            return QStringLiteral("\u2265 ") + shownSize(bytes);
        if (role == Qt::ToolTipRole)
            return tr("At least %L1 bytes in %2; some could not be decoded, the log says why")
                .arg(bytes)
                .arg(shownCount(files));
    } else if (role == Qt::DisplayRole) {
        return shownSize(bytes);
    } else if (role == Qt::ToolTipRole) {
        return files >= 0 ? tr("%L1 bytes in %2").arg(bytes).arg(shownCount(files))
                          : tr("%L1 bytes").arg(bytes);
    }
    // The branches above return only for text and tooltip, so the alignment is reached for unknown
    // sizes and lower bounds as well.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

QVariant ContentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return tr("Name");
    case SizeColumn:
        // The title follows shownSizeOf(): it says "Stored" as long as that falls back on stored
        // sizes which differ from the real ones.
        return differs && !decodedKnown ? tr("Stored") : tr("Size");
    case ModifiedColumn:
        return tr("Modified");
    case StoredColumn:
        return tr("Stored");
    default:
        return QVariant();
    }
}

ContentsFilter::ContentsFilter(QObject *parent) : QSortFilterProxyModel(parent)
{
    // A folder that does not match itself stays visible while something below it does; otherwise
    // its matching files would vanish with it.
    setRecursiveFilteringEnabled(true);
    setDynamicSortFilter(true);
}

void ContentsFilter::setSourceModel(QAbstractItemModel *model)
{
    // Any change below may change what the shown files add up to. Connected before the proxy's
    // own handlers, which sort by those totals.
    totals.reset();
    const auto forget = [this] { totals.reset(); };
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, forget);
        connect(model, &QAbstractItemModel::dataChanged, this, forget);
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::headerDataChanged, this, forget);
    }
    QSortFilterProxyModel::setSourceModel(model);
}

ShownTotals ContentsFilter::shownTotals(const ContentsNode &folder) const
{
    const auto *contents = qobject_cast<const ContentsModel *>(sourceModel());
    if (!contents)
        return ShownTotals();
    // Filled for the whole tree at the first request after a change, then looked up by node
    // address. The reset signal must empty it, because clear() frees those nodes.
    if (!totals) {
        totals = addUpShown(
            contents->rootNode(), [this](const ContentsNode &node) { return matches(node); },
            [contents](const ContentsNode &node) { return contents->shownSizeOf(node); });
    }
    return totals->value(&folder);
}

QVariant ContentsFilter::data(const QModelIndex &index, int role) const
{
    const int column = index.column();
    // Everything but the text and tooltip of the two size columns passes straight through, as does
    // everything while no filter is set.
    if (text.isEmpty() ||
        (column != ContentsModel::SizeColumn && column != ContentsModel::StoredColumn) ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QSortFilterProxyModel::data(index, role);
    const ContentsNode *node = ContentsModel::nodeAt(index);
    if (!node || !node->folder)
        return QSortFilterProxyModel::data(index, role);
    // A folder adds up the files shown below it.
    const ShownTotals shown = shownTotals(*node);
    const bool stored = column == ContentsModel::StoredColumn;
    // The model's own formatter is used, so filtered and unfiltered cells read alike.
    return ContentsModel::sizeCell(role, stored ? shown.stored : shown.shown, shown.files,
                                   !stored && shown.partly);
}

void ContentsFilter::setFilterText(const QString &newText)
{
    if (newText == text)
        return;
    text = newText;
    // Dropped before the rows are mapped anew: sorting by size asks for the totals and would
    // otherwise order folders by the old text's sums.
    totals.reset();
    // Mapped anew at once: removing and adding the rows that change, parent by parent, takes
    // far longer on a large tree.
    invalidate();
}

bool ContentsFilter::matches(const ContentsNode &node) const
{
    // The whole path is searched, so a folder's match covers its contents: "uploads" keeps
    // "uploads/a.png" too.
    return text.isEmpty() || node.path.contains(text, Qt::CaseInsensitive);
}

bool ContentsFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (text.isEmpty())
        return true;
    const ContentsNode *node =
        ContentsModel::sourceNode(sourceModel()->index(sourceRow, 0, sourceParent));
    return node && matches(*node);
}

// Descending order is made by asking with the sides swapped, so the folder test has to turn its
// answer round: a folder compared with a file is less in ascending order and not less in
// descending order.
bool ContentsFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const ContentsNode *a = ContentsModel::sourceNode(left);
    const ContentsNode *b = ContentsModel::sourceNode(right);
    if (!a || !b)
        return false;
    // Folders first, whichever way the column is sorted.
    if (a->folder != b->folder)
        return (sortOrder() == Qt::AscendingOrder) == a->folder;
    // Names that differ only in case, such as "Readme" and "README", are settled by an exact
    // comparison, so their order does not depend on how they arrived.
    auto byName = [a, b] {
        const int order = a->name.compare(b->name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a->name < b->name;
    };
    const auto *contents = qobject_cast<const ContentsModel *>(sourceModel());
    switch (left.column()) {
    case ContentsModel::SizeColumn: {
        // While filtering, folders by what is shown of them, as their column reads.
        const auto sizeOf = [this, contents](const ContentsNode &node) {
            if (node.folder && !text.isEmpty())
                return shownTotals(node).shown;
            // Without a ContentsModel as source, the stored size is all there is to compare.
            return contents ? contents->shownSizeOf(node) : node.size;
        };
        // A file that could not be decoded counts as -1 and so ranks below an empty one.
        const qint64 sizeA = sizeOf(*a);
        const qint64 sizeB = sizeOf(*b);
        return sizeA != sizeB ? sizeA < sizeB : byName();
    }
    case ContentsModel::StoredColumn: {
        const auto storedOf = [this](const ContentsNode &node) {
            return node.folder && !text.isEmpty() ? shownTotals(node).stored : node.size;
        };
        const qint64 storedA = storedOf(*a);
        const qint64 storedB = storedOf(*b);
        return storedA != storedB ? storedA < storedB : byName();
    }
    case ContentsModel::ModifiedColumn:
        // Equal dates fall back on the name, as equal sizes do above.
        return a->modified != b->modified ? a->modified < b->modified : byName();
    default:
        return byName();
    }
}
