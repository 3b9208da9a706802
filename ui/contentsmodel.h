#pragma once

#include "ui/showntotals.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

// One entry as the listing read it.
struct ListedEntry
{
    QByteArray storedPath; // prefix/name as stored (BackupFile::storedPathOf)
    qint64 size = 0;       // stored size
    qint64 modified = -1;  // seconds since 1970; -1 when the header holds no date
};

// A folder or a file of the archive's tree.
struct ContentsNode
{
    QString name; // shown: bytes that are no UTF-8 as \xNN, control characters made visible
    QString path; // the shown names from the top, joined by "/"
    // Files: the stored paths that lead here (more than one when an archive stores the same path
    // twice, or spells it with extra slashes).
    QVector<QByteArray> storedPaths;
    qint64 size = 0; // files: stored size; folders: the total below
    // Files: the size once decoded, -1 while unknown; folders: the total of the known ones below.
    qint64 decoded = -1;
    bool partlyDecoded = false; // folders: some file below has no decoded size
    qint64 modified = -1;       // files: as stored; folders: the newest below
    int files = 0;              // folders: the files below
    bool folder = false;
    bool attached = false; // announced to the views
    ContentsNode *parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<ContentsNode>> children;
    QHash<QByteArray, ContentsNode *> byName; // "d" or "f", then the stored component
};

Q_DECLARE_METATYPE(const ContentsNode *)

// The archive's entries as a tree of folders and files, with their size and date. Entries arrive in
// batches while the archive is read; each batch is announced to the views once per folder it adds
// to. In a plain archive the stored size is the size; in a compressed or encrypted one the Size
// column shows the stored size under the name "Stored" until a test has found the real sizes, and
// then the real ones, with the stored sizes in a column of their own.
class ContentsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column
    {
        NameColumn,
        SizeColumn,
        ModifiedColumn,
        StoredColumn, // shown only beside real sizes that differ from the stored ones
        ColumnCount
    };
    static constexpr int NodeRole = Qt::UserRole + 1; // the ContentsNode, as a const pointer

    explicit ContentsModel(QObject *parent = nullptr);
    ~ContentsModel() override;

    void addEntries(const QVector<ListedEntry> &entries);
    void clear();
    // The archive is compressed or encrypted: its stored sizes are not the files' sizes.
    void setStoredDiffers(bool differs);
    bool storedDiffers() const { return differs; }
    // The real size of the files by stored path, as a test decoded them; files not named stay
    // unknown.
    void setDecodedSizes(const QHash<QByteArray, qint64> &sizes);
    // The Size column holds the files' real sizes (a plain archive, or after a test).
    bool sizesKnown() const { return !differs || decodedKnown; }
    // A test found the real size of every file.
    bool allDecoded() const { return decodedKnown && wholeDecoded; }

    int fileCount() const { return root->files; }
    qint64 totalSize() const { return root->size; } // stored
    qint64 shownTotal() const { return shownSizeOf(*root); }
    // What the Size column shows for a node: its real size when known, else its stored size; -1
    // for a file the test could not decode; for a folder with such files, the total of the others,
    // which the column marks as a lower bound.
    qint64 shownSizeOf(const ContentsNode &node) const;
    // The node of an index of this model or of a proxy model on it.
    static const ContentsNode *nodeAt(const QModelIndex &index);
    // The node of an index of this model.
    static const ContentsNode *sourceNode(const QModelIndex &index)
    {
        return static_cast<const ContentsNode *>(index.internalPointer());
    }

    // The tree's top, which holds every entry.
    const ContentsNode &rootNode() const { return *root; }

    // What a Size or Stored cell holds for role: bytes negative for a file that could not be
    // decoded; files the count below a folder (-1 for a file); lowerBound for a folder's total
    // that leaves out files that could not be decoded.
    static QVariant sizeCell(int role, qint64 bytes, int files, bool lowerBound);
    static QString shownSize(qint64 bytes);
    static QString shownCount(int files);              // "1 file", "1,234 files"
    static QString shownDate(qint64 secondsSince1970); // "—" for none

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    ContentsNode *nodeFor(const QModelIndex &index) const;
    QModelIndex indexOf(ContentsNode *node, int column = 0) const;

    std::unique_ptr<ContentsNode> root;
    bool differs = false;
    bool decodedKnown = false;
    bool wholeDecoded = false;
    QIcon folderIcon;
    QIcon fileIcon;
};

// Sorts folders ahead of files in either order, and shows the entries whose path holds the filter
// text (ignoring case), together with the folders that lead to them.
class ContentsFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ContentsFilter(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    void setFilterText(const QString &text);
    const QString &filterText() const { return text; }
    // Whether the node's own path passes the filter.
    bool matches(const ContentsNode &node) const;
    // What the files that pass add up to below folder (the root: the whole archive).
    ShownTotals shownTotals(const ContentsNode &folder) const;
    // While filtering, a folder's sizes are those of the files shown below it.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QString text;
    // Worked out when first asked for after a change, for every folder at once.
    mutable std::optional<QHash<const ContentsNode *, ShownTotals>> totals;
};
