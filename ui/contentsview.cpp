/*
 * Shows an archive's entries in a filterable tree, and keeps the chosen files and a status line in
 * step with it. load() empties the old state and starts a listing on its own thread; entries come
 * back in batches through addBatch(), and finishListing() records how the run ended. Changes of
 * selection, filter or test result go through updateChosen(), which rebuilds the choice from the
 * tree and ends in updateStatus(). The choice is kept as bare pointers to the model's nodes, so it
 * must be rebuilt whenever the model is emptied. A run gets stored paths instead, through
 * chosenPaths() or pathsOfRun().
 */
#include "ui/contentsview.h"

#include "archive/read/backupfile.h"
#include "archive/read/entryheader.h"
#include "archive/read/headerfield.h"
#include "archive/run/extractionsession.h"
#include "ui/contentsmenu.h"
#include "ui/elidinglabel.h"
#include "ui/runjob.h"
#include "ui/viewportnotice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// Entries gathered before they are sent to the window's thread, and the longest they wait.
constexpr int BatchEntries = 2000;
constexpr qint64 BatchMilliseconds = 100;

// Walks down from node and appends the files that pass the filter; a folder's own name is not
// tested. seen is shared by the calls for all selected rows, so a file selected together with its
// folder is counted once.
void collectFiles(const ContentsNode &node, const ContentsFilter &filter,
                  QSet<const ContentsNode *> &seen, QVector<const ContentsNode *> &files)
{
    if (!node.folder) {
        if (filter.matches(node) && !seen.contains(&node)) {
            seen.insert(&node);
            files.append(&node);
        }
        return;
    }
    for (const auto &child : node.children)
        collectFiles(*child, filter, seen, files);
}

// An empty result means nothing to report: a listing that was stopped on purpose counts as no
// problem, like one that ran to its end.
QString listingProblem(const RunOutcome &outcome)
{
    switch (outcome.failure) {
    case RunFailure::None:
    case RunFailure::Stopped:
        return QString();
    case RunFailure::Broken:
        return outcome.walk.brokenMessage;
    case RunFailure::MissingEndOfFileMarker:
        return ContentsView::tr("The backup file is corrupted. It is missing the end of the file.");
    case RunFailure::NotRegularFile:
        return ContentsView::tr("It is not a regular file.");
    case RunFailure::CannotRead:
    case RunFailure::CannotOpen:
        return ContentsView::tr("It cannot be read.");
    default:
        return ContentsView::tr("It cannot be listed.");
    }
}
} // namespace

ContentsView::ContentsView(QWidget *parent)
    : QWidget(parent), model(new ContentsModel(this)), filter(new ContentsFilter(this)),
      filterEdit(new QLineEdit(this)), tree(new QTreeView(this)), status(new ElidingLabel(this))
{
    filterEdit->setObjectName(QStringLiteral("contentsFilter"));
    filterEdit->setPlaceholderText(tr("Filter by name or path"));
    filterEdit->setClearButtonEnabled(true);
    connect(filterEdit, &QLineEdit::textChanged, this, &ContentsView::applyFilter);

    filter->setSourceModel(model);
    tree->setObjectName(QStringLiteral("contentsTree"));
    tree->setModel(filter);
    // Lets the view take one row's height for all instead of measuring each, which matters with
    // very many entries. It holds only while no row is taller than the others.
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setAlternatingRowColors(true);
    tree->setSortingEnabled(true);
    tree->sortByColumn(ContentsModel::NameColumn, Qt::AscendingOrder);
    tree->setMinimumHeight(120);
    QHeaderView *header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ContentsModel::NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ContentsModel::SizeColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(ContentsModel::ModifiedColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(ContentsModel::StoredColumn, QHeaderView::Interactive);
    // Stored sits beside Size when both are shown.
    header->moveSection(ContentsModel::StoredColumn, ContentsModel::ModifiedColumn);
    // resizeSection() goes by logical column, while moveSection() above goes by visual position,
    // so the widths still reach the right columns after the move.
    const QFontMetrics metrics(font());
    for (const int column : {ContentsModel::SizeColumn, ContentsModel::StoredColumn})
        header->resizeSection(column,
                              metrics.horizontalAdvance(QStringLiteral("9999.9 bytes")) + 24);
    header->resizeSection(ContentsModel::ModifiedColumn,
                          metrics.horizontalAdvance(QStringLiteral("2099-12-31 23:59")) + 24);
    // Must follow setModel(), which gives the tree a new selection model; a connection made
    // earlier would be to the old one.
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ContentsView::updateChosen);
    noMatches = new ViewportNotice(tr("No matches"), tree);
    noMatches->setObjectName(QStringLiteral("contentsNoMatches"));
    menu = new ContentsMenu(tree);
    connect(menu, &ContentsMenu::extractRequested, this, &ContentsView::extractRequested);
    connect(menu, &ContentsMenu::openRequested, this, &ContentsView::requestOpen);
    // Enter on a file, or a double click: open it.
    connect(tree, &QAbstractItemView::activated, this, &ContentsView::requestOpen);

    // A long reason must not widen the window: the line is shortened in the middle, and shown
    // whole as its tooltip.
    status->setObjectName(QStringLiteral("contentsStatus"));
    updateColumns();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(filterEdit);
    layout->addWidget(tree, 1);
    layout->addWidget(status);
}

ContentsView::~ContentsView()
{
    // Not left to the QWidget destructor: that runs after this class's members are gone, while the
    // job's callbacks still use them through this.
    stopListing();
}

void ContentsView::setRunsAllowed(bool allowed)
{
    // Kept here as well as in the menu, because Enter and a double click reach requestOpen()
    // without passing through the menu.
    runsAllowed = allowed;
    menu->setRunsAllowed(allowed);
}

void ContentsView::focusTree()
{
    tree->setFocus(Qt::OtherFocusReason);
}

void ContentsView::focusFilter()
{
    filterEdit->setFocus(Qt::ShortcutFocusReason);
    filterEdit->selectAll();
}

QWidget *ContentsView::filterField() const
{
    return filterEdit;
}

QWidget *ContentsView::treeView() const
{
    return tree;
}

void ContentsView::requestOpen(const QModelIndex &index)
{
    const ContentsNode *node = ContentsModel::nodeAt(index);
    if (!runsAllowed || !node || node->folder)
        return;
    QSet<QByteArray> stored;
    for (const QByteArray &path : node->storedPaths)
        stored.insert(path);
    emit openRequested(stored, node->path);
}

void ContentsView::stopListing()
{
    // Deleting the job drops whatever its run had posted and not yet delivered.
    delete std::exchange(listing, nullptr);
}

void ContentsView::clear()
{
    // The job goes first, so that no batch of the old archive can land in the emptied model.
    stopListing();
    filterEdit->clear();
    model->clear();
    problem.clear();
    listingEnd = RunFailure::None;
    verdict.clear();
    archiveOptions = ArchiveOptions();
    haveOptions = false;
    updateColumns();
    // chosen still points at nodes of the old tree until this rebuilds it; it also rewrites the
    // status line from the cleared state.
    updateChosen();
}

namespace {
// The entries the listing's thread has read and not yet sent; read on the window's thread only
// once that thread has ended (RunJob::finished).
struct PendingEntries
{
    QVector<ListedEntry> batch;
    QElapsedTimer sinceSent;
};
} // namespace

void ContentsView::load(const QString &archive)
{
    clear();
    ExtractionSession::Request request;
    request.mode = RunMode::List;
    request.source = archive;
    request.afterEachRead = readHook;
    listing = new RunJob(request, this);

    // The visitor runs on the listing's thread, so it gets its own copy of the pointer; the member
    // is changed on the window's thread.
    RunJob *job = listing;
    // Shared by the two lambdas below. It needs no lock: the visitor alone touches it during the
    // run, and the finished handler only after the thread has ended.
    auto pending = std::make_shared<PendingEntries>();
    pending->sinceSent.start();
    // Entries follow one another from the start of the archive, each a header and its content.
    job->setEntryVisitor([this, job, pending](const EntryHeader &header) {
        ListedEntry entry;
        entry.storedPath = BackupFile::storedPathOf(header);
        entry.size = header.size;
        entry.modified = header.mtime; // as the header stores it, when it is a plausible time
        pending->batch.append(entry);
        // Either limit sends the batch: 2000 entries after 10 ms go out, and so do 50 entries
        // after 100 ms. The clock is looked at only when an entry arrives.
        if (pending->batch.size() < BatchEntries &&
            pending->sinceSent.elapsed() < BatchMilliseconds)
            return;
        // The exchange leaves an empty batch behind and gives the posted function entries of its
        // own, so the two threads never share a vector.
        job->post([this, entries = std::exchange(pending->batch, {})] { addBatch(entries); });
        pending->sinceSent.restart();
    });
    connect(job, &RunJob::optionsLearned, this, &ContentsView::learnOptions);
    connect(job, &RunJob::finished, this, [this, pending](const RunOutcome &outcome) {
        // The last entries rarely fill a batch. Of 4500 read within the time limit, two batches of
        // 2000 were posted and 500 are still here; they must be added before the listing is
        // declared finished.
        if (!pending->batch.isEmpty())
            addBatch(std::exchange(pending->batch, {}));
        finishListing(outcome);
    });
    job->start();
    // clear() wrote the line while no job was set; now isListing() is true and the line says that
    // the contents are being read.
    updateStatus();
}

void ContentsView::addBatch(const QVector<ListedEntry> &entries)
{
    model->addEntries(entries);
    // Files listed below a selected folder are chosen too.
    if (!chosen.isEmpty() || tree->selectionModel()->hasSelection())
        updateChosen();
    else
        updateStatus();
    // Folders that arrive with a batch start out collapsed and would hide the matches inside them.
    if (!filter->filterText().isEmpty())
        tree->expandAll();
}

void ContentsView::finishListing(const RunOutcome &outcome)
{
    // This runs inside the job's own finished signal, so the job may only be deleted later. The
    // member is nulled at once, so that updateStatus() no longer sees a listing going.
    std::exchange(listing, nullptr)->deleteLater();
    problem = listingProblem(outcome);
    listingEnd = outcome.failure;
    updateStatus();
    emit listingFinished();
}

void ContentsView::learnOptions(const ArchiveOptions &options)
{
    archiveOptions = options;
    haveOptions = true;
    model->setStoredDiffers(options.encrypted || options.compressed());
    updateColumns();
    updateStatus();
    emit optionsLearned(options);
}

void ContentsView::showTestResult(const QHash<QByteArray, qint64> &sizes, const QString &result)
{
    if (model->storedDiffers())
        model->setDecodedSizes(sizes);
    verdict = result;
    updateColumns();
    updateChosen();
}

qint64 ContentsView::knownSizeOfChosen() const
{
    // While a listing runs, the total could still grow, so no size is given.
    if (!model->storedDiffers() || !model->allDecoded() || isListing())
        return -1;
    // An empty choice stands for the whole archive whatever the filter shows, as in pathsOfRun().
    return chosen.isEmpty() ? model->shownTotal() : chosenBytes;
}

void ContentsView::updateColumns()
{
    // Hidden for a plain archive, and for a compressed or encrypted one until a test's sizes are
    // in; before that, Size itself shows the stored sizes.
    tree->setColumnHidden(ContentsModel::StoredColumn,
                          !(model->storedDiffers() && model->sizesKnown()));
}

void ContentsView::applyFilter(const QString &text)
{
    filter->setFilterText(text);
    if (!text.isEmpty())
        tree->expandAll();
    // A selected folder contributes only files that pass the filter, so the choice can change
    // while the selection stays the same.
    updateChosen();
}

QSet<QByteArray> ContentsView::chosenPaths() const
{
    QSet<QByteArray> paths;
    for (const ContentsNode *file : chosen) {
        for (const QByteArray &path : file->storedPaths)
            paths.insert(path);
    }
    return paths;
}

QVector<QByteArray> ContentsView::pathsOfRun() const
{
    QSet<QByteArray> paths = chosenPaths();
    if (paths.isEmpty()) {
        // Walks the unfiltered model with a stack of folders, starting at the invalid index, which
        // stands for the root. The filter therefore does not narrow a run when nothing is chosen.
        QVector<QModelIndex> folders = {QModelIndex()};
        while (!folders.isEmpty()) {
            const QModelIndex folder = folders.takeLast();
            for (int row = 0; row < model->rowCount(folder); ++row) {
                const QModelIndex index = model->index(row, 0, folder);
                const ContentsNode *node = ContentsModel::sourceNode(index);
                if (node->folder)
                    folders.append(index);
                for (const QByteArray &path : node->storedPaths)
                    paths.insert(path);
            }
        }
    }
    // The order is that of a hash set, not of the archive or the tree.
    return QVector<QByteArray>(paths.begin(), paths.end());
}

void ContentsView::updateChosen()
{
    chosen.clear();
    QSet<const ContentsNode *> seen;
    for (const QModelIndex &row : tree->selectionModel()->selectedRows(ContentsModel::NameColumn)) {
        if (const ContentsNode *node = ContentsModel::nodeAt(row))
            collectFiles(*node, *filter, seen, chosen);
    }
    // A sum that leaves out files a test could not decode is no size: the stored one is told.
    chosenAllKnown = model->sizesKnown();
    for (const ContentsNode *file : chosen)
        chosenAllKnown &= model->shownSizeOf(*file) >= 0;
    // The sum never mixes real and stored sizes. With real sizes 5000 and -1 and stored sizes 1200
    // and 300, chosenAllKnown is false and the sum is 1500, told as stored.
    chosenBytes = 0;
    for (const ContentsNode *file : chosen)
        chosenBytes += chosenAllKnown ? model->shownSizeOf(*file) : file->size;
    chosenFiles = chosen.size();
    updateStatus();
    emit chosenChanged(chosenFiles);
}

void ContentsView::updateStatus()
{
    // While filtering, what is shown of the whole.
    const bool filtering = !filter->filterText().isEmpty();
    const ShownTotals shown = filtering ? filter->shownTotals(model->rootNode()) : ShownTotals();
    // Only a filter brings up the notice; an empty archive without one does not.
    noMatches->setVisible(filtering && shown.files == 0);
    const QString files =
        filtering
            ? tr("%L1 of %2").arg(shown.files).arg(ContentsModel::shownCount(model->fileCount()))
            : ContentsModel::shownCount(model->fileCount());
    const qint64 stored = filtering ? shown.stored : model->totalSize();
    // Stored sizes that are not the files' sizes say so.
    QString total;
    if (!model->storedDiffers())
        total = ContentsModel::shownSize(stored);
    else if (!model->allDecoded())
        // Before a test, or after one that could not decode every file: only the stored total
        // is whole.
        total = tr("%1 stored").arg(ContentsModel::shownSize(stored));
    else
        total = tr("%1 (%2 stored)")
                    .arg(ContentsModel::shownSize(filtering ? shown.shown : model->shownTotal()),
                         ContentsModel::shownSize(stored));
    QString text;
    // The count is set against the files shown: with 3 chosen while a filter shows 12 of 1,234,
    // the line says 3 of 12 files, not 3 of 1,234.
    if (chosenFiles > 0) {
        const QString bytes = ContentsModel::shownSize(chosenBytes);
        // Chosen among the files shown.
        text = tr("%L1 of %2 selected, %3")
                   .arg(chosenFiles)
                   .arg(filtering ? ContentsModel::shownCount(shown.files) : files,
                        chosenAllKnown ? bytes : tr("%1 stored").arg(bytes));
    } else {
        text = tr("%1, %2").arg(files, total);
    }
    // A test's verdict says more than the listing could.
    if (!verdict.isEmpty())
        text += QStringLiteral(" \u2014 ") + verdict;
    else if (isListing())
        text += QStringLiteral(" \u2014 ") + tr("reading the contents\u2026");
    else if (!problem.isEmpty())
        text += QStringLiteral(" \u2014 ") + tr("the listing stopped: %1").arg(problem);
    status->setText(text);
}
