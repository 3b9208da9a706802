// What the window shows of the loaded archive: the contents tree with its sizes and dates, its
// sorting and filter, the selection that the Extract button names, and a listing that fills the
// tree while the archive is read.

#include "tests/support/archivewriter.h"
#include "tests/support/contentstree.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/windowprobes.h"
#include "ui/contentsview.h"
#include "ui/dropoverlay.h"
#include "ui/elidinglabel.h"
#include "ui/mainwindow.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>
#include <QtTest>

#include <ctime>

using namespace contentstree;
using testwriter::ArchiveWriter;
using testwriter::Compression;

// Builds archives in a temporary folder, opens them in a real MainWindow and compares what its
// widgets then show with texts fixed beforehand. A typical test writes a file, makes a Window,
// calls load, which runs the event loop until the listing ends, and reads the rows through the
// tree's own model. The tests of a listing under way open the archive directly instead and slow
// the reading with a hook. Display, sorting, filtering and selection share the seven files of
// knownSite, so a change to a name, size or date there shifts expected rows and totals in several
// tests. initTestCase has to fix the time zone and the locale first, because dates and digit
// grouping are compared as text.
Q_DECLARE_METATYPE(testwriter::Compression)

namespace {
// A header as the writer makes it, with the date field after the size set to field.
QByteArray datedHeader(const QByteArray &prefix, const QByteArray &name, qint64 size,
                       const QByteArray &field)
{
    QByteArray header = testwriter::entryHeader(name, size, prefix);
    // Overwrites as many bytes as field holds, starting at the date field's offset 269, so the
    // header keeps its length and what follows stays in place. Bytes of the date field beyond a
    // short value such as "0" stay as the writer left them.
    header.replace(269, field.size(), field);
    return header;
}

QByteArray secondsField(qint64 seconds)
{
    return QByteArray::number(seconds);
}

// Seconds since 1970 of some times (UTC, as the tests run in it).
constexpr qint64 Jan15 = 1705311000;   // 2024-01-15 09:30
// One minute before 2024 starts (1704067200 - 60), so a shift of the time zone by even a minute
// forward would show another year.
constexpr qint64 NewYear = 1704067140; // 2023-12-31 23:59
// Newer than photo.jpg's neighbours except style.css: this puts uploads before themes when sorted
// by date.
constexpr qint64 Feb29 = 1709208000;   // 2024-02-29 12:00
// The newest date of the site, so wp-content and wp-content/themes must both show it as their own.
constexpr qint64 Mar1 = 1709280300;    // 2024-03-01 08:05

// A plain archive, so that the stored sizes are the files' sizes.
ArchiveWriter knownSite()
{
    // The files add up to known totals: wp-content holds 999 + 2,500,000 + 0 + 20 = 2,501,019
    // bytes in 4 files, and with index.php, readme.txt and package.json the archive has 7.
    ArchiveWriter writer;
    writer.addMetadata(); // no date
    // The size goes into the header and also decides how many bytes follow it; the two must agree,
    // or the next header would be looked for in the wrong place.
    auto add = [&writer](const QByteArray &prefix, const QByteArray &name, int size,
                         const QByteArray &date) {
        writer.addRaw(datedHeader(prefix, name, size, date) + QByteArray(size, 'x'));
    };
    add("", "index.php", 1500, secondsField(Jan15));
    add("wp-content", "database.sql", 999, secondsField(NewYear));
    add("wp-content/uploads/2024", "photo.jpg", 2500000, secondsField(Feb29));
    // An empty file still counts: it adds nothing to the size of its folder, but one to the number
    // of files and its date to the newest date.
    add("wp-content/themes/plain", "style.css", 0, secondsField(Mar1));
    // The same folder spelled with a slash too many.
    add("wp-content/themes/plain/", "extra.css", 20, "0");
    // Text in place of a number of seconds: the row must show a dash for its date, and sort with
    // the undated files.
    add("", "readme.txt", 10, "yesterday");
    return writer;
}

// The main window with the widgets the tests look at, found by their object names. The pointers
// are borrowed from the window, which owns the widgets; findChild gives null for a name it does
// not know, so a widget renamed in the interface has to be renamed here too.
struct Window
{
    // Has to stay the first member: members are initialized in the order they are declared, and
    // the ones below search this window for its children.
    MainWindow window;
    ContentsView *contents = window.findChild<ContentsView *>("contentsView");
    QTreeView *tree = window.findChild<QTreeView *>("contentsTree");
    QLineEdit *filter = window.findChild<QLineEdit *>("contentsFilter");
    ElidingLabel *status = window.findChild<ElidingLabel *>("contentsStatus");
    DropOverlay *dropZone = window.findChild<DropOverlay *>("dropZone");
    QPushButton *extractButton = window.findChild<QPushButton *>("extractBackupButton");

    // Opens the archive and keeps handling events until the listing is over; false means that it
    // was still running after 180 seconds. A listing that stopped at a broken entry ends the wait
    // as well, so true says nothing about whether the archive was read to its end.
    bool load(const QString &archive)
    {
        window.openBackupFile(archive);
        // Generous: sanitizer builds list many times slower; only a hang may end the wait.
        return QTest::qWaitFor([this] { return !contents->isListing(); }, 180000);
    }
    // The model the view itself draws from, so the rows read through it come in the sorted order
    // and without those the filter hides.
    const QAbstractItemModel *model() const { return tree->model(); }
};

// Sorts a copy of its own, for comparisons in which only the set of paths matters and not their
// order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A site of many entries in many folders, written sparse: only the headers take space.
bool writeLargeSite(const QString &path, int files)
{
    // The counter alone picks the folder: i % 4 the area, (i / 4) % 7 a year from 2018 to 2024, (i
    // / 28) % 12 a month from 01 to 12, which makes 4 * 7 * 12 = 336 folders before they repeat.
    // For i = 30 this gives area 2, year 2018 and month 02, and as 30 divides by 3 the path is
    // wp-content/themes/2018/02/file-30.php.
    static const char *const areas[] = {"wp-content/uploads", "wp-content/plugins",
                                        "wp-content/themes", "wp-content/cache"};
    testwriter::StreamingArchiveWriter writer(path);
    if (!writer.addMetadata())
        return false;
    // A fixed seed, so that the entries have the same sizes in every run.
    QRandomGenerator random(7);
    for (int i = 0; i < files; ++i) {
        const QByteArray area = areas[i % 4];
        const QByteArray prefix = area + '/' + QByteArray::number(2018 + (i / 4) % 7) + '/' +
                                  QByteArray::number(1 + (i / 28) % 12).rightJustified(2, '0');
        const QByteArray name =
            (i % 3 ? "image-" : "file-") + QByteArray::number(i) + (i % 3 ? ".jpg" : ".php");
        // Where this entry's header starts. It has to be noted before beginStored writes the
        // header, because the date is patched in at 269 bytes from here once the entry is
        // complete.
        const qint64 offset = writer.pos();
        // The steps run from left to right and stop at the first that fails, so patch is reached
        // only for an entry that was begun, filled and ended.
        if (!writer.beginStored(prefix, name) || !writer.skip(random.bounded(1, 300000)) ||
            !writer.endStored() ||
            !writer.patch(offset + 269, secondsField(1500000000 + qint64(i) * 3607)))
            return false;
    }
    return writer.finish();
}
} // namespace

class TestContentsView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls this before each test function and each of its data rows, so no row finds an
    // archive that another one left behind.
    void init();
    void theTreeShowsFoldersAndFilesWithSizesAndDates();
    void sorting_data();
    void sorting();
    void filter_data();
    void filter();
    void whileFilteringTheCountsAreOfWhatIsShown_data();
    void whileFilteringTheCountsAreOfWhatIsShown();
    void theSelectionChoosesFiles_data();
    void theSelectionChoosesFiles();
    void theTreeFillsWhileTheArchiveIsRead();
    void anotherArchiveOrClearReplacesTheTree();
    void aListingThatStopsShortSaysWhy_data();
    void aListingThatStopsShortSaysWhy();
    void storedSizesAreNamedSo_data();
    void storedSizesAreNamedSo();
    void aLongStatusIsShortenedInTheMiddle();
    void twentyThousandEntries();

private:
    // Usable once init has made the folder; the test functions take their file paths from here.
    QString path(const QString &name) const { return temp->path() + '/' + name; }
    QScopedPointer<QTemporaryDir> temp;
};

void TestContentsView::initTestCase()
{
    // Dates and sizes as they read in one place and language.
    qputenv("TZ", "UTC");
    // Makes the C library take up the new TZ value, in case it has already read the zone of the
    // machine.
    tzset();
    // The default locale gives the decimal point and the commas in texts such as "1,500 bytes"; it
    // also decides how %L1 groups digits in the texts the tests build.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestContentsView::init()
{
    // reset deletes the folder of the previous test with its files, after the new one has been
    // made.
    temp.reset(new QTemporaryDir);
    QVERIFY(temp->isValid());
}

void TestContentsView::theTreeShowsFoldersAndFilesWithSizesAndDates()
{
    QVERIFY(knownSite().writeTo(path("site.wpress")));
    Window w;
    // Stands before the load, so that a message box opened while the archive is read would be
    // among those seen.
    ModalAnswerer answerer;
    // isHidden rather than isVisible: this window is never shown, and isVisible is false for the
    // children of such a window whether or not they were hidden themselves.
    QVERIFY(w.contents->isHidden());
    QVERIFY(w.load(path("site.wpress")));
    QVERIFY(!w.contents->isHidden());
    QCOMPARE(answerer.seen.size(), 0);

    // Folders first, then files, by name; a slash too many leads to the same folder.
    QCOMPARE(shownPaths(w.model()),
             QStringList({"wp-content", "wp-content/themes", "wp-content/themes/plain",
                          "wp-content/themes/plain/extra.css", "wp-content/themes/plain/style.css",
                          "wp-content/uploads", "wp-content/uploads/2024",
                          "wp-content/uploads/2024/photo.jpg", "wp-content/database.sql",
                          "index.php", "package.json", "readme.txt"}));
    QCOMPARE(w.model()->headerData(0, Qt::Horizontal).toString(), QString("Name"));
    QCOMPARE(w.model()->headerData(1, Qt::Horizontal).toString(), QString("Size"));
    QCOMPARE(w.model()->headerData(2, Qt::Horizontal).toString(), QString("Modified"));

    // What one row must show: the rounded size, the exact size in its tooltip, and the date, each
    // as text.
    struct Row
    {
        QString path, size, exact, date;
    };
    const QVector<Row> rows = {
        {"index.php", "1.5 kB", "1,500 bytes", "2024-01-15 09:30"},
        {"wp-content/database.sql", "999 bytes", "999 bytes", "2023-12-31 23:59"},
        {"wp-content/uploads/2024/photo.jpg", "2.5 MB", "2,500,000 bytes", "2024-02-29 12:00"},
        {"wp-content/themes/plain/style.css", "0 bytes", "0 bytes", "2024-03-01 08:05"},
        {"wp-content/themes/plain/extra.css", "20 bytes", "20 bytes",
         "\u2014"}, // a zero field: no time was stored
        // A field that is not a number of seconds, or none at all, is no date.
        {"readme.txt", "10 bytes", "10 bytes", "\u2014"},
        // A folder holds the total of the files below it and the newest of their dates.
        {"wp-content", "2.5 MB", "2,501,019 bytes in 4 files", "2024-03-01 08:05"},
        {"wp-content/themes", "20 bytes", "20 bytes in 2 files", "2024-03-01 08:05"},
    };
    for (const Row &row : rows) {
        const QModelIndex size = rowAt(w.model(), row.path, 1);
        // A path missing from the tree gives an invalid index; this names the path, where the
        // comparisons below would only show an empty text.
        QVERIFY2(size.isValid(), qPrintable(row.path));
        QCOMPARE(size.data().toString(), row.size);
        QCOMPARE(size.data(Qt::ToolTipRole).toString(), row.exact);
        QCOMPARE(rowAt(w.model(), row.path, 2).data().toString(), row.date);
    }
    QCOMPARE(rowAt(w.model(), "package.json", 2).data().toString(), QString("\u2014"));
    // The count includes package.json, which addMetadata wrote, beside the six files added by
    // name.
    QCOMPARE(w.status->text(), QString("7 files, 2.5 MB"));
}

void TestContentsView::sorting_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("top");      // the top level, as shown
    QTest::addColumn<QStringList>("inFolder"); // wp-content, as shown

    // Folders stay first whichever way a column is sorted.
    QTest::newRow("by name, descending")
        << 0 << Qt::DescendingOrder
        << QStringList{"wp-content", "readme.txt", "package.json", "index.php"}
        << QStringList{"uploads", "themes", "database.sql"};
    // package.json has to be larger than readme.txt's 10 bytes and smaller than index.php's 1,500
    // for this order. In the folder, themes with 20 bytes comes before uploads with 2,500,000, and
    // database.sql last, although its 999 bytes lie between them, because it is a file.
    QTest::newRow("by size, ascending")
        << 1 << Qt::AscendingOrder
        << QStringList{"wp-content", "readme.txt", "package.json", "index.php"}
        << QStringList{"themes", "uploads", "database.sql"};
    QTest::newRow("by size, descending")
        << 1 << Qt::DescendingOrder
        << QStringList{"wp-content", "index.php", "package.json", "readme.txt"}
        << QStringList{"uploads", "themes", "database.sql"};
    // package.json and readme.txt both lack a date, so they tie and follow each other by name.
    // uploads, dated 29 February, comes before themes, dated 1 March.
    QTest::newRow("by date, ascending: no date first")
        << 2 << Qt::AscendingOrder
        << QStringList{"wp-content", "package.json", "readme.txt", "index.php"}
        << QStringList{"uploads", "themes", "database.sql"};
}

void TestContentsView::sorting()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, top);
    QFETCH(QStringList, inFolder);

    QVERIFY(knownSite().writeTo(path("site.wpress")));
    Window w;
    QVERIFY(w.load(path("site.wpress")));
    QVERIFY(w.tree->isSortingEnabled());
    // As a click on the column's header does.
    w.tree->header()->setSortIndicator(column, order);
    // Top level and folder are checked apart, since the order has to hold inside a folder too and
    // not just among the top rows.
    QCOMPARE(shownChildren(w.model()), top);
    QCOMPARE(shownChildren(w.model(), rowAt(w.model(), "wp-content")), inFolder);
}

void TestContentsView::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("a file's name shows it and the folders that lead to it")
        << "photo"
        << QStringList{"wp-content", "wp-content/uploads", "wp-content/uploads/2024",
                       "wp-content/uploads/2024/photo.jpg"};
    QTest::newRow("a folder's name, in any case, shows everything below it")
        << "THEMES"
        << QStringList{"wp-content", "wp-content/themes", "wp-content/themes/plain",
                       "wp-content/themes/plain/extra.css", "wp-content/themes/plain/style.css"};
    // The text runs over a slash, so it matches only if the filter looks at the whole path:
    // neither "wp-content" nor "uploads" contains it alone.
    QTest::newRow("a piece of a path across folders")
        << "content/up"
        << QStringList{"wp-content", "wp-content/uploads", "wp-content/uploads/2024",
                       "wp-content/uploads/2024/photo.jpg"};
    QTest::newRow("an extension") << ".css"
                                  << QStringList{"wp-content", "wp-content/themes",
                                                 "wp-content/themes/plain",
                                                 "wp-content/themes/plain/extra.css",
                                                 "wp-content/themes/plain/style.css"};
    QTest::newRow("nothing matches") << "no such name" << QStringList();
}

void TestContentsView::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);

    QVERIFY(knownSite().writeTo(path("site.wpress")));
    Window w;
    QVERIFY(w.load(path("site.wpress")));
    // Kept in the order shown, because clearing the filter has to bring back the same rows in the
    // same order, not just the same set.
    const QStringList everything = shownPaths(w.model());

    // Typed key by key, so the filter passes through each shorter text first; the rows are
    // compared right after the last key, with no wait in between.
    QTest::keyClicks(w.filter, text);
    QCOMPARE(sorted(shownPaths(w.model())), sorted(shown));
    // The matches are in sight, not folded away.
    for (const QString &row : shown)
        QVERIFY2(w.tree->visualRect(rowAt(w.model(), row)).isValid(), qPrintable(row));

    w.filter->clear();
    QCOMPARE(shownPaths(w.model()), everything);
}

void TestContentsView::whileFilteringTheCountsAreOfWhatIsShown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("folderSize"); // of wp-content, as its Size column reads
    QTest::addColumn<QString>("folderTip");

    QTest::newRow("one file deep in a folder")
        << "photo"
        << "1 of 7 files, " + ContentsModel::shownSize(2500000) << ContentsModel::shownSize(2500000)
        << "2,500,000 bytes in 1 file";
    QTest::newRow("two files, one of them empty") << ".css"
                                                  << "2 of 7 files, 20 bytes"
                                                  << "20 bytes"
                                                  << "20 bytes in 2 files";
    // wp-content is filtered out here, so its index is invalid and yields no data; the empty texts
    // expect just that.
    QTest::newRow("a file at the top, none in the folder")
        << "readme"
        << "1 of 7 files, 10 bytes" << QString() << QString();
    QTest::newRow("nothing matches") << "no such name"
                                     << "0 of 7 files, 0 bytes" << QString() << QString();
}

void TestContentsView::whileFilteringTheCountsAreOfWhatIsShown()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QString, folderSize);
    QFETCH(QString, folderTip);

    QVERIFY(knownSite().writeTo(path("site.wpress")));
    Window w;
    // The window is shown because the notice is checked with isVisible below, which needs visible
    // parents to be true.
    w.window.show();
    QVERIFY(w.load(path("site.wpress")));
    const QString unfiltered = w.status->text();
    // The notice is a child of the tree's viewport, so it lies over the area where the rows would
    // be.
    auto *notice = w.tree->viewport()->findChild<QLabel *>("contentsNoMatches");
    QVERIFY(notice);
    QVERIFY(notice->isHidden());

    QTest::keyClicks(w.filter, text);
    // The status and the folder sizes must agree on what is shown: for "photo" wp-content drops
    // from 2,501,019 bytes to the 2,500,000 of the one file left.
    QCOMPARE(w.status->text(), status);
    const QModelIndex folder = rowAt(w.model(), "wp-content", ContentsModel::SizeColumn);
    QCOMPARE(folder.data().toString(), folderSize);
    QCOMPARE(folder.data(Qt::ToolTipRole).toString(), folderTip);
    // The tree says so when it shows nothing, rather than stay blank.
    const bool none = status.startsWith("0 of");
    QCOMPARE(notice->isVisible(), none);
    QCOMPARE(notice->text(), QString("No matches"));
    if (none)
        saveShot(&w.window, "filter-no-matches");

    w.filter->clear();
    QCOMPARE(w.status->text(), unfiltered);
    // The folder's total has to grow back to the sum of its four files, so the filtered figure
    // must not stick.
    QCOMPARE(rowAt(w.model(), "wp-content", ContentsModel::SizeColumn).data().toString(),
             ContentsModel::shownSize(2501019));
    QVERIFY(notice->isHidden());
}

void TestContentsView::theSelectionChoosesFiles_data()
{
    QTest::addColumn<QString>("filterText");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("chosen"); // stored paths
    QTest::addColumn<QString>("buttonText");

    // An empty list of chosen paths stands for no selection, which the button words as extracting
    // the whole archive.
    QTest::newRow("nothing selected: the whole archive")
        << "" << QStringList() << QStringList() << "&Extract to...";
    QTest::newRow("one file") << "" << QStringList{"index.php"} << QStringList{"index.php"}
                              << "&Extract 1 selected...";
    // The tree shows a single "plain" folder, but the chosen paths keep the spelling of the
    // archive: a prefix ending in a slash plus the separator gives "plain//extra.css".
    QTest::newRow("a folder means every file below it")
        << "" << QStringList{"wp-content/themes"}
        << QStringList{"wp-content/themes/plain/style.css", "wp-content/themes/plain//extra.css"}
        << "&Extract 2 selected...";
    QTest::newRow("a folder and a file in it count the file once")
        << "" << QStringList{"wp-content", "wp-content/database.sql"}
        << QStringList{"wp-content/database.sql", "wp-content/uploads/2024/photo.jpg",
                       "wp-content/themes/plain/style.css", "wp-content/themes/plain//extra.css"}
        << "&Extract 4 selected...";
    // The folder has four files below it, yet only the one that passes the filter is chosen and
    // counted.
    QTest::newRow("with a filter, a folder means the files shown below it")
        << "extra" << QStringList{"wp-content"} << QStringList{"wp-content/themes/plain//extra.css"}
        << "&Extract 1 selected...";
}

void TestContentsView::theSelectionChoosesFiles()
{
    QFETCH(QString, filterText);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, chosen);
    QFETCH(QString, buttonText);

    QVERIFY(knownSite().writeTo(path("site.wpress")));
    Window w;
    QVERIFY(w.load(path("site.wpress")));
    // The filter comes before the selection, as it decides which rows can be selected and which
    // files a folder stands for.
    w.filter->setText(filterText);
    QVERIFY(select(w.tree, selected));

    QStringList paths;
    for (const QByteArray &stored : w.contents->chosenPaths())
        paths << QString::fromUtf8(stored);
    // Compared as sets: the order of the chosen paths is not part of what this test fixes.
    QCOMPARE(sorted(paths), sorted(chosen));
    QCOMPARE(w.extractButton->text(), buttonText);
    QVERIFY(w.extractButton->isEnabled());

    // Nothing selected again: the button says so.
    w.tree->clearSelection();
    QCOMPARE(w.extractButton->text(), QString("&Extract to..."));
    QVERIFY(w.contents->chosenPaths().isEmpty());
}

void TestContentsView::theTreeFillsWhileTheArchiveIsRead()
{
    ArchiveWriter writer;
    writer.addMetadata();
    for (int i = 0; i < 400; ++i)
        writer.addFile("wp-content/uploads", "file-" + QByteArray::number(i) + ".txt", "x");
    QVERIFY(writer.writeTo(path("site.wpress")));

    Window w;
    // The pause slows the reading down. Without it so small an archive could be listed before the
    // checks below run, and they would no longer see a listing under way.
    w.contents->setReadHook([] { QThread::msleep(3); });
    StallMeter meter;
    w.window.openBackupFile(path("site.wpress"));
    // Already true when openBackupFile returns; load relies on this too, as its wait would
    // otherwise end before the listing began.
    QVERIFY(w.contents->isListing());
    QVERIFY(w.status->text().endsWith("reading the contents\u2026"));
    // Rows come while the archive is still being read.
    QTRY_VERIFY(w.model()->rowCount() > 0);
    // Together with the rows found above, this shows that the tree is filled in steps: if it were
    // filled at the end, rows would appear only once the listing was over.
    QVERIFY(w.contents->isListing());
    const int early = w.contents->fileCount();
    // 401 is the 400 files and package.json; fewer than that at this point means that part of the
    // archive is still to come.
    QVERIFY(early > 0 && early < 401);

    QTRY_VERIFY_WITH_TIMEOUT(!w.contents->isListing(), 30000);
    QCOMPARE(w.contents->fileCount(), 401);
    QCOMPARE(w.model()->rowCount(rowAt(w.model(), "wp-content/uploads")), 400);
    qInfo(
        "first rows after %d of 401 files; the window's thread was never held longer than %lld ms",
        early, meter.longest);
}

void TestContentsView::anotherArchiveOrClearReplacesTheTree()
{
    ArchiveWriter first;
    first.addMetadata();
    for (int i = 0; i < 300; ++i)
        first.addFile("first", "file-" + QByteArray::number(i) + ".txt", "x");
    QVERIFY(first.writeTo(path("first.wpress")));
    QVERIFY(knownSite().writeTo(path("second.wpress")));

    Window w;
    // Slows the first listing, so that the second archive is opened while the first is still being
    // read.
    w.contents->setReadHook([] { QThread::msleep(3); });
    w.window.openBackupFile(path("first.wpress"));
    QTRY_VERIFY(w.model()->rowCount() > 0);
    // The hook is taken off so that the second archive is read at full speed.
    w.contents->setReadHook({});
    QVERIFY(w.load(path("second.wpress")));
    QTest::qWait(100); // anything the first listing still had on its way
    // No folder of the first archive may turn up, neither from the rows it had already added nor
    // from a late batch.
    QVERIFY(!rowAt(w.model(), "first").isValid());
    QCOMPARE(w.contents->fileCount(), 7);

    // A selection made now is forgotten with the tree.
    QVERIFY(select(w.tree, {"index.php"}));
    QCOMPARE(w.extractButton->text(), QString("&Extract 1 selected..."));

    w.contents->setReadHook([] { QThread::msleep(3); });
    w.window.openBackupFile(path("first.wpress"));
    // Checked right after the opening, with no wait: the selection has to go when the new archive
    // is opened, not when its listing ends.
    QCOMPARE(w.extractButton->text(), QString("&Extract to..."));
    QTRY_VERIFY(w.model()->rowCount() > 0);
    w.window.clearFile();
    QVERIFY(w.contents->isHidden());
    // clearFile comes in the middle of a slowed listing and has to end it at once, not let it run
    // out.
    QVERIFY(!w.contents->isListing());
    // Leaves time for rows that were already on their way; the tree must still be empty
    // afterwards.
    QTest::qWait(100);
    QCOMPARE(w.model()->rowCount(), 0);
    QCOMPARE(w.contents->fileCount(), 0);
}

void TestContentsView::aListingThatStopsShortSaysWhy_data()
{
    QTest::addColumn<QByteArray>("tail"); // after two files
    QTest::addColumn<bool>("endMarker");
    QTest::addColumn<QString>("reason");

    // The header promises 50,000,000 bytes and the file ends right behind it, with no end marker
    // either.
    QTest::newRow("an entry whose size runs past the end")
        << testwriter::entryHeader("huge.bin", 50'000'000, "wp-content") << false
        << "Fatal: Failed to read content data for file: huge.bin. Archive might be truncated.";
    // "12x" is no number, so the size of the entry is unknown and so is the place of the next
    // header. The end marker is written here, which leaves the header as the only thing wrong.
    QTest::newRow("a header that does not parse")
        << testwriter::entryHeader("bad.bin", QByteArray("12x"), "wp-content") << true
        << "Failed to read file header. The backup file might be corrupted or truncated.";
    // Both files are complete; only the marker that closes an archive is absent, and the listing
    // must still say so.
    QTest::newRow("no end-of-file marker")
        << QByteArray() << false << "Unexpected end of backup file archive.";
}

void TestContentsView::aListingThatStopsShortSaysWhy()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, endMarker);
    QFETCH(QString, reason);

    ArchiveWriter writer;
    writer.addMetadata();
    writer.addFile("wp-content", "a.txt", "a");
    writer.addFile("wp-content", "b.txt", "b");
    writer.addRaw(tail);
    QVERIFY(writer.writeTo(path("site.wpress"), endMarker));

    Window w;
    ModalAnswerer answerer;
    // The listing ends at the break as it does at a normal end, so load returns true here too.
    QVERIFY(w.load(path("site.wpress")));
    // What was read before the break is shown, with no box: the extraction reports it.
    QCOMPARE(shownPaths(w.model()),
             QStringList({"wp-content", "wp-content/a.txt", "wp-content/b.txt", "package.json"}));
    // Takes what follows the first dash up to the end of the line; the file count and size stand
    // before it.
    QCOMPARE(w.status->text().section(" \u2014 ", 1), "the listing stopped: " + reason);
    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(w.extractButton->isEnabled());
}

void TestContentsView::storedSizesAreNamedSo_data()
{
    QTest::addColumn<Compression>("compression");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("kind"); // under the name in the drop zone

    QTest::newRow("a plain archive's stored sizes are its sizes") << Compression::None << ""
                                                                  << "";
    QTest::newRow("zlib") << Compression::Zlib << ""
                          << "Compressed with zlib";
    QTest::newRow("gzip, the same codec family") << Compression::Gzip << ""
                                                 << "Compressed with zlib";
    QTest::newRow("bzip2") << Compression::Bzip2 << ""
                           << "Compressed with bzip2";
    // A password alone changes the stored size as well, so these rows expect the word "Stored"
    // even without compression.
    QTest::newRow("encrypted alone") << Compression::None << "secret"
                                     << "Encrypted \u00b7 not compressed";
    QTest::newRow("encrypted and compressed") << Compression::Bzip2 << "secret"
                                              << "Encrypted \u00b7 compressed with bzip2";
}

void TestContentsView::storedSizesAreNamedSo()
{
    QFETCH(Compression, compression);
    QFETCH(QString, password);
    QFETCH(QString, kind);

    testwriter::Options options;
    options.compression = compression;
    options.password = password;
    ArchiveWriter writer(options);
    writer.addMetadata();
    writer.addFile("wp-content", "database.sql",
                   QByteArray("INSERT INTO t VALUES (1);\n").repeated(400));
    writer.addFile("", "index.php", "<?php\n");
    QVERIFY(writer.writeTo(path("site.wpress")));
    // Works out the expected total apart from the window: the two files are encoded again with the
    // same options, and only the sizes of the results are added up.
    qint64 stored = 0;
    for (const QByteArray &data :
         {QByteArray("INSERT INTO t VALUES (1);\n").repeated(400), QByteArray("<?php\n")})
        stored += testwriter::encodeContent(data, options).size();
    // package.json is counted just as packageJson returns it, without encodeContent.
    stored += testwriter::packageJson(options).size();

    Window w;
    ModalAnswerer answerer;
    w.window.resize(900, 600);
    w.window.show();
    QVERIFY(w.load(path("site.wpress")));
    QCOMPARE(answerer.seen.size(), 0); // nothing asks for the password yet

    // Stored and original sizes part as soon as the contents are compressed or encrypted; the
    // column's title and the status line must then say which of them they show.
    const bool differs = compression != Compression::None || !password.isEmpty();
    QCOMPARE(w.model()->headerData(ContentsModel::SizeColumn, Qt::Horizontal).toString(),
             differs ? QString("Stored") : QString("Size"));
    // The size column already holds the stored sizes, so the separate column for them has to stay
    // out of sight.
    QVERIFY(w.tree->isColumnHidden(ContentsModel::StoredColumn));
    // For the plain archive this reads "10,400 bytes in 1 file": 26 bytes repeated 400 times.
    // index.php lies at the top level and is not counted in the folder.
    QCOMPARE(
        rowAt(w.model(), "wp-content", ContentsModel::SizeColumn).data(Qt::ToolTipRole).toString(),
        QString("%L1 bytes in 1 file")
            .arg(testwriter::encodeContent(QByteArray("INSERT INTO t VALUES (1);\n").repeated(400),
                                           options)
                     .size()));
    const QString total = ContentsModel::shownSize(stored);
    QCOMPARE(w.status->text(), differs ? "3 files, " + total + " stored" : "3 files, " + total);
    QCOMPARE(w.dropZone->detail(), kind);
    // The title stays as it is.
    QCOMPARE(w.window.windowTitle(), QString("Extract WPRESS"));
    if (compression == Compression::Bzip2 && !password.isEmpty())
        saveShot(&w.window, "encrypted-archive-loaded");

    // Forgotten with the archive.
    w.window.clearFile();
    QCOMPARE(w.dropZone->detail(), QString());
}

void TestContentsView::aLongStatusIsShortenedInTheMiddle()
{
    // 8 * 22 + 7 = 183 characters, which the error text repeats in full and which makes the status
    // far longer than the label.
    const QByteArray longName = QByteArray("a-very-long-file-name-").repeated(8) + "end.bin";
    ArchiveWriter writer;
    writer.addMetadata();
    writer.addFile("wp-content", "a.txt", "a");
    // A header without its contents, so that the listing stops with a message that names the file.
    writer.addRaw(testwriter::entryHeader(longName, 50'000'000, "wp-content"));
    QVERIFY(writer.writeTo(path("site.wpress"), false));

    Window w;
    w.window.resize(600, 560);
    w.window.show();
    // The widths measured below are meaningful only once the window has been laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QVERIFY(w.load(path("site.wpress")));
    const QString whole = w.status->text();
    QVERIFY2(whole.endsWith("Archive might be truncated."), qPrintable(whole));
    QVERIFY(whole.contains(QString::fromLatin1(longName)));
    // The tooltip keeps the full text, which is the way to read what the label had to leave out.
    QCOMPARE(w.status->toolTip(), whole);

    // The window did not widen for it; the line keeps its start and its end, and drops the middle.
    QTest::qWait(20);
    QVERIFY(w.window.width() <= w.window.screen()->availableGeometry().width());
    // Makes sure that the text really does not fit; otherwise the checks below would say nothing
    // about shortening.
    QVERIFY(w.status->fontMetrics().horizontalAdvance(whole) > w.status->width());
    const QString shown = w.status->shownText();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.size() < whole.size());
    // The two files are package.json and a.txt; the entry that breaks off is not counted.
    QVERIFY2(shown.startsWith("2 files, "), qPrintable(shown));
    QVERIFY2(shown.endsWith("truncated."), qPrintable(shown));
    // Measured against the contents rectangle, the room left for text inside any frame and
    // margins, which may be narrower than the label.
    QVERIFY(w.status->fontMetrics().horizontalAdvance(shown) <= w.status->contentsRect().width());
    saveShot(&w.window, "long-status-message");
}

void TestContentsView::twentyThousandEntries()
{
    constexpr int Files = 20000;
    QVERIFY(writeLargeSite(path("large.wpress"), Files));

    Window w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Made before the first load and read after the second, so its longest hold covers both
    // listings.
    StallMeter meter;
    QElapsedTimer listing;
    listing.start();
    QVERIFY(w.load(path("large.wpress")));
    const qint64 listed = listing.elapsed();

    QCOMPARE(w.contents->fileCount(), Files + 1);
    // Once more, as an archive that has been on the disk a while reads.
    listing.restart();
    QVERIFY(w.load(path("large.wpress")));
    const qint64 listedAgain = listing.elapsed();
    const qint64 heldWhileListing = meter.longest;
    // Still one count of the archive and not two: opening the same file again replaces the rows
    // instead of adding to them.
    QCOMPARE(w.contents->fileCount(), Files + 1);
    QCOMPARE(shownChildren(w.model(), rowAt(w.model(), "wp-content")),
             QStringList({"cache", "plugins", "themes", "uploads"}));

    // Reported, not asserted: the figures depend on the machine.
    QElapsedTimer filtering;
    filtering.start();
    QTest::keyClicks(w.filter, "image-1999");
    const qint64 filtered = filtering.elapsed();
    // Only files end in .jpg here, so the folders that lead to them are left out of the count. The
    // filter finds 8: image-1999, and of 19990 to 19999 the seven numbers that do not divide by 3,
    // since those that do are named file-.
    const int matches = shownPaths(w.model()).filter(QRegularExpression("\\.jpg$")).size();
    QVERIFY(w.status->text().startsWith(QString("%L1 of 20,001 files, ").arg(matches)));
    // The filter has to go before everything is selected, because a folder would otherwise stand
    // only for the files shown below it.
    w.filter->clear();
    QElapsedTimer selecting;
    selecting.start();
    w.tree->selectAll();
    const qint64 selected = selecting.elapsed();
    // selectAll may select folders and the files in them together; the exact count shows that no
    // file is chosen twice and none is left out.
    QCOMPARE(w.contents->chosenPaths().size(), Files + 1);
    qInfo("%d entries listed in %lld ms (just written), then in %lld ms; the window's thread was "
          "never held longer than %lld ms meanwhile; typing a 10-letter filter took %lld ms (%d "
          "matches), selecting all %lld ms",
          Files + 1, listed, listedAgain, heldWhileListing, filtered, matches, selected);

    // For a look: the tree as loaded, and with a selection in an opened folder.
    w.tree->clearSelection();
    w.window.resize(1000, 700);
    w.tree->expand(rowAt(w.model(), "wp-content"));
    w.tree->expand(rowAt(w.model(), "wp-content/uploads"));
    QTest::qWait(50);
    saveShot(&w.window, "contents-20000-entries");
    const QModelIndex year = rowAt(w.model(), "wp-content/uploads/2019");
    w.tree->expand(year);
    w.tree->expand(w.model()->index(0, 0, year));
    // The first month of 2019. Its index stays good for the loop below, as nothing changes the
    // model in between.
    const QModelIndex month = w.model()->index(0, 0, year);
    QStringList chosen;
    for (int row = 1; row < 4; ++row)
        chosen << "wp-content/uploads/2019/" + shownName(month) + '/' +
                      shownName(w.model()->index(row, 0, month));
    // A whole folder beside three single files, so that the picture shows both kinds of selection.
    chosen << "wp-content/uploads/2021";
    QVERIFY(select(w.tree, chosen));
    w.tree->scrollTo(rowAt(w.model(), chosen.first()));
    // Only the form of the text is checked: some number of files is selected, so it must not be
    // the wording for the whole archive.
    QVERIFY(w.extractButton->text().startsWith("&Extract "));
    QVERIFY(w.extractButton->text() != "&Extract to...");
    // Lets the window scroll and repaint before the picture is taken.
    QTest::qWait(50);
    saveShot(&w.window, "contents-20000-entries-selection");
}

// The tests create widgets, which need a full QApplication; the main function this macro writes
// provides one.
QTEST_MAIN(TestContentsView)
#include "tst_contentsview.moc"
