// Output paths of entries: joined below the destination, folders created, and nothing ever made
// outside it.

#include "archive/output/directorytarget.h"
#include "archive/output/outputpath.h"
#include "archive/output/outputtarget.h"
#include "archive/output/testtarget.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Every file and folder below root, relative to it, sorted.
// The few words the rows use for the cause of a refusal; empty: created.
QString causeWord(const OutputPlace &place)
{
    // The words are matched against the rows' causes column. A cause without a word of its own
    // comes out as "other: " and its text, so a failed comparison shows what was refused and why.
    switch (place.cause) {
    case CreateCause::Outside:
        return QStringLiteral("outside");
    case CreateCause::FileInTheWay:
        return QStringLiteral("file");
    case CreateCause::FolderInTheWay:
        return QStringLiteral("folder");
    case CreateCause::NameTooLong:
        return QStringLiteral("name");
    case CreateCause::PathTooLong:
        return QStringLiteral("path");
    case CreateCause::NoSuchFolder:
        return QStringLiteral("missing");
    default:
        return QStringLiteral("other: ") + place.causeText;
    }
}

// Places each entry (prefixes[i], names[i]) in target in turn. @return the cause word of each.
QStringList placeAll(OutputTarget &target, const QByteArrayList &prefixes,
                     const QByteArrayList &names)
{
    // Pairs are matched by index and counted by names, so prefixes must be at least as long.
    QStringList causes;
    for (int i = 0; i < names.size(); ++i) {
        // The place is kept in a variable across both calls because a refusal's cause is read from
        // it after create has returned.
        OutputPlace place = target.locate(prefixes[i], names[i]);
        // The file object lives for one pass of the loop, so it is gone before the next entry is
        // placed.
        const std::unique_ptr<OutputFile> file = target.create(place);
        // No row expects this text, so a failed keep always fails the caller's comparison.
        if (file && !file->keep())
            return {QStringLiteral("cannot keep")};
        // The null string compares equal to the "" the rows use for a created output.
        causes << (file ? QString() : causeWord(place));
    }
    return causes;
}

// The listing is recursive and sorted, so the expected lists must stand in sorted order too, each
// folder before its contents: out, out/a, out/a/b.
QStringList treeBelow(const QString &root)
{
    QStringList entries;
    // Hidden adds names that start with a dot, System adds broken links and special files. Without
    // FollowSymlinks a linked folder is listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}
} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, and a slot without
// one just once. Each test works in a temporary folder of its own, so no test depends on another.
class TestOutputPath : public QObject
{
    Q_OBJECT

private slots:
    void entryPaths_data();
    void entryPaths();
    void relativeDestination_data();
    void relativeDestination();
    void folderThatCannotBeCreated();
    void existingFolderIsKept();
    void aTestPlacesEntriesAsTheDiskDoes_data();
    void aTestPlacesEntriesAsTheDiskDoes();
};

// An empty expected path means a refusal, and such rows list only "out": not even the harmless
// leading folders of a refused prefix may be left behind.
void TestOutputPath::entryPaths_data()
{
    // "ROOT" stands for the destination's path text. Every row runs in a fresh folder holding
    // only the destination "out"; created lists what exists afterwards in that folder.
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("created");

    const QStringList justOut{QStringLiteral("out")};

    QTest::newRow("a prefix of . writes directly under the destination")
        << "."
        << "index.php"
        << "ROOT/index.php" << justOut;
    QTest::newRow("an empty prefix writes directly under the destination")
        << ""
        << "index.php"
        << "ROOT/index.php" << justOut;
    QTest::newRow("three missing folder levels are all created")
        << "wp-content/uploads/2024"
        << "a.jpg"
        << "ROOT/wp-content/uploads/2024/a.jpg"
        << QStringList{"out", "out/wp-content", "out/wp-content/uploads",
                       "out/wp-content/uploads/2024"};
    QTest::newRow("a deep prefix")
        << "a/b/c/d/e/f/g/h"
        << "x"
        << "ROOT/a/b/c/d/e/f/g/h/x" << QStringList{"out",
                                                   "out/a",
                                                   "out/a/b",
                                                   "out/a/b/c",
                                                   "out/a/b/c/d",
                                                   "out/a/b/c/d/e",
                                                   "out/a/b/c/d/e/f",
                                                   "out/a/b/c/d/e/f/g",
                                                   "out/a/b/c/d/e/f/g/h"};
    // The folders made follow the cleaned form a/b/c, while the returned text keeps the doubled
    // slash and the dot.
    QTest::newRow("the joined text is returned, not its cleaned form")
        << "a//b/./c"
        << "x"
        << "ROOT/a//b/./c/x" << QStringList{"out", "out/a", "out/a/b", "out/a/b/c"};
    // This works only because entryPaths() names the destination "out": one step up and back into
    // "out" ends inside it.
    QTest::newRow("a prefix that leaves and comes back stays inside")
        << "../out/back"
        << "x"
        << "ROOT/../out/back/x" << QStringList{"out", "out/back"};
    // Step by step: out/a, out, the parent, out2, out2/b, out2, the parent, out, out/c. Only the
    // end point is created, so neither a nor out2 may appear.
    QTest::newRow("a prefix that leaves through a folder not there yet and comes back")
        << "a/../../out2/b/../../out/c"
        << "x"
        << "ROOT/a/../../out2/b/../../out/c/x" << QStringList{"out", "out/c"};
    // Only folders of the prefix are made. The path is returned all the same, although sub does
    // not exist.
    QTest::newRow("a name holding a slash names a folder that is not created")
        << ""
        << "sub/x.txt"
        << "ROOT/sub/x.txt" << justOut;
    // The prefix's own slash follows the joining one, hence the double slash in the expected text.
    QTest::newRow("an absolute prefix stays below the destination")
        << "/kestrune-absolute-prefix/etc"
        << "passwd"
        << "ROOT//kestrune-absolute-prefix/etc/passwd"
        << QStringList{"out", "out/kestrune-absolute-prefix", "out/kestrune-absolute-prefix/etc"};
    QTest::newRow("an empty name gives the destination itself") << ""
                                                                << ""
                                                                << "ROOT/" << justOut;

    QTest::newRow("a prefix of .. leaves the destination") << ".."
                                                           << "x"
                                                           << "" << justOut;
    // The text of out2 begins with that of out, so comparing the beginnings of the paths without a
    // separator would take the sibling for a folder inside.
    QTest::newRow("a prefix into a sibling folder that shares the destination's name")
        << "../out2"
        << "x"
        << "" << justOut;
    QTest::newRow("a prefix that climbs out after a folder") << "a/../../escape"
                                                             << "x"
                                                             << "" << justOut;
    QTest::newRow("a prefix that climbs out of an absolute prefix") << "/../escape"
                                                                    << "x"
                                                                    << "" << justOut;
    // Three folders down and four steps up end one level above the destination.
    QTest::newRow("a deep prefix that climbs out at its end") << "a/b/c/../../../../escape"
                                                              << "x"
                                                              << "" << justOut;
    QTest::newRow("a name of ..") << ""
                                  << ".."
                                  << "" << justOut;
    QTest::newRow("a name that climbs out") << "."
                                            << "../x"
                                            << "" << justOut;
    QTest::newRow("a name into a sibling folder") << ""
                                                  << "../out2/x"
                                                  << "" << justOut;
    // The prefix alone is fine; only joined with the name does the path leave: out/a, out, the
    // parent, x. As "a" must not appear, the whole path has to be judged before a folder is made.
    QTest::newRow("a name that climbs out of its folder") << "a"
                                                          << "../../x"
                                                          << "" << justOut;
    QTest::newRow("a name that climbs out after a folder of its own") << "a"
                                                                      << "b/../../../x"
                                                                      << "" << justOut;
}

void TestOutputPath::entryPaths()
{
    QFETCH(QString, prefix);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(QStringList, created);

    // The destination lies one level below the temporary folder, so anything made beside it shows
    // up in the listing of base.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(root));
    const QDir destination(root);
    expected.replace(QStringLiteral("ROOT"), destination.path());

    // The name is passed before the prefix, the reverse of the column order. The call also makes
    // the folders, so it has to come before the listing.
    QCOMPARE(buildOutputPath(destination, name, prefix), expected);
    QCOMPARE(treeBelow(base.path()), created);
    // The listing sees nothing outside base, so a prefix taken as a real absolute path needs this
    // check of its own.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/kestrune-absolute-prefix")));
}

// The created lists are relative to the working folder, so with "." as destination there is no
// "out" in them.
void TestOutputPath::relativeDestination_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("created");

    QTest::newRow("a relative destination is taken against the working folder")
        << "out"
        << "wp-content/uploads"
        << "out/wp-content/uploads/x"
        << QStringList{"out", "out/wp-content", "out/wp-content/uploads"};
    QTest::newRow("the working folder itself as destination") << "."
                                                              << "a"
                                                              << "./a/x" << QStringList{"a"};
    QTest::newRow("a relative destination with a prefix of .") << "out"
                                                               << "."
                                                               << "out/x" << QStringList{"out"};
    QTest::newRow("a relative destination and a prefix into a sibling") << "out"
                                                                        << "../out2"
                                                                        << "" << QStringList{"out"};
    QTest::newRow("the working folder and a prefix that leaves it") << "."
                                                                    << "../escape"
                                                                    << "" << QStringList();
}

void TestOutputPath::relativeDestination()
{
    QFETCH(QString, destination);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
    QFETCH(QStringList, created);

    // The working folder sits inside another temporary folder, so that "../escape" would land
    // where the test can see it.
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString work = parent.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkdir(work));
    // "." exists already, and mkdir fails on an existing folder.
    if (destination != QLatin1String("."))
        QVERIFY(QDir(work).mkdir(destination));
    // The working folder belongs to the whole process, and a failed check returns at once. The
    // result is therefore stored and compared only after the old folder is restored.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    const QString result = buildOutputPath(QDir(destination), QStringLiteral("x"), prefix);
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(result, expected);
    QCOMPARE(treeBelow(work), created);
    // Seen from the parent, {"a"} must become {"work", "work/a"}. Anything more was made outside
    // the working folder.
    QCOMPARE(
        treeBelow(parent.path()), QStringList{"work"} + [&] {
            QStringList below;
            for (const QString &entry : created)
                below << QStringLiteral("work/") + entry;
            return below;
        }());
}

void TestOutputPath::folderThatCannotBeCreated()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QFile blocker(base.filePath(QStringLiteral("file.txt")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file stands where a folder of the prefix would have to be.
    QCOMPARE(
        buildOutputPath(QDir(base.path()), QStringLiteral("x"), QStringLiteral("file.txt/sub")),
        QString());
    // The file is still the only entry: no folder took its place and none was made beside it.
    QCOMPARE(treeBelow(base.path()), QStringList{"file.txt"});
}

void TestOutputPath::existingFolderIsKept()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QVERIFY(QDir(base.path()).mkpath(QStringLiteral("a/b")));
    QFile kept(base.filePath(QStringLiteral("a/b/kept.txt")));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    QCOMPARE(kept.write("kept"), qint64(4));
    kept.close();
    QCOMPARE(buildOutputPath(QDir(base.path()), QStringLiteral("x"), QStringLiteral("a/b")),
             QDir(base.path()).path() + QStringLiteral("/a/b/x"));
    // The file still being listed shows that the existing folders were used, not removed and made
    // anew.
    QCOMPARE(treeBelow(base.path()), (QStringList{"a", "a/b", "a/b/kept.txt"}));
}

// The three lists of a row run in step: causes[i] is the answer for prefixes[i] with names[i],
// given all the entries placed before it.
void TestOutputPath::aTestPlacesEntriesAsTheDiskDoes_data()
{
    // Entries placed one after another below a new folder; "" where the output is created.
    QTest::addColumn<QByteArrayList>("prefixes");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QStringList>("causes");

    // One byte more than the 255 that common Linux file systems allow in a name.
    const QByteArray longName(256, 'f');
    // Each round adds 201 bytes, so the loop stops after 20 rounds at 4020. With a name of 200
    // bytes the path passes Linux's limit of 4096 whatever the root's length, while each single
    // name stays below 255.
    QByteArray deep;
    while (deep.size() < 4000)
        deep += QByteArray(200, 'd') + '/';
    QTest::newRow("a file, then a prefix through it")
        << QByteArrayList{"", "f"} << QByteArrayList{"f", "x"} << QStringList{"", "file"};
    QTest::newRow("a file, then a name through it")
        << QByteArrayList{"", ""} << QByteArrayList{"f", "f/x"} << QStringList{"", "file"};
    QTest::newRow("a file where a deeper folder of a prefix goes")
        << QByteArrayList{"a", "a/b/c"} << QByteArrayList{"b", "x"} << QStringList{"", "file"};
    QTest::newRow("a folder, then a file at its place")
        << QByteArrayList{"d", ""} << QByteArrayList{"a", "d"} << QStringList{"", "folder"};
    QTest::newRow("a name into the folder of an earlier prefix")
        << QByteArrayList{"d", ""} << QByteArrayList{"a", "d/b"} << QStringList{"", ""};
    // The same name is refused, then accepted once the prefix "n" has made the folder in between.
    QTest::newRow("a name into a folder no prefix made, before and after one does")
        << QByteArrayList{"", "n", ""} << QByteArrayList{"n/x", "y", "n/x"}
        << QStringList{"missing", "", ""};
    // The second entry shows that "a" was only passed through: a/y finds no such folder.
    QTest::newRow("a prefix that climbs back makes only the folder it comes to")
        << QByteArrayList{"a/../b", ""} << QByteArrayList{"x", "a/y"} << QStringList{"", "missing"};
    QTest::newRow("a name that leaves its folder for one not made")
        << QByteArrayList{"p", "p"} << QByteArrayList{"../q/x", "y"} << QStringList{"missing", ""};
    // A failure further down does not undo the folders made before it: "ok" remains, and the
    // second entry is created in it.
    QTest::newRow("a folder name too long, the folder before it made")
        << QByteArrayList{"ok/" + longName, ""} << QByteArrayList{"x", "ok/y"}
        << QStringList{"name", ""};
    // Folders are judged from the top down, so the file at f is reported before the long name
    // behind it is considered.
    QTest::newRow("a folder name too long behind a file")
        << QByteArrayList{"", "f/" + longName} << QByteArrayList{"f", "x"}
        << QStringList{"", "file"};
    QTest::newRow("a path longer than a path may be")
        << QByteArrayList{deep} << QByteArrayList{QByteArray(200, 'n')} << QStringList{"path"};
    // These come to the destination itself, to sub, and to sub again, each a folder where a file
    // would have to go.
    QTest::newRow("names that name a folder")
        << QByteArrayList{"", "sub", "sub"} << QByteArrayList{"", ".", "x/.."}
        << QStringList{"folder", "folder", "folder"};
    QTest::newRow("a name that climbs out")
        << QByteArrayList{"", "a"} << QByteArrayList{"../x", "../../x"}
        << QStringList{"outside", "outside"};
    // A path the run itself has already written is no obstacle: the second entry is created as
    // well, although its prefix is spelled differently.
    QTest::newRow("the same file twice, spelled two ways")
        << QByteArrayList{"", "./"} << QByteArrayList{"f", "f"} << QStringList{"", ""};
}

// A test run's target refuses what a directory target refuses on a new folder, from the paths
// alone, with the same causes.
void TestOutputPath::aTestPlacesEntriesAsTheDiskDoes()
{
    QFETCH(QByteArrayList, prefixes);
    QFETCH(QByteArrayList, names);
    QFETCH(QStringList, causes);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(root));
    DirectoryTarget disk(root);
    QCOMPARE(placeAll(disk, prefixes, names), causes);
    // The folder now holds what the disk run left, such as n/x from the row where the first n/x is
    // "missing". Expecting the same causes again therefore also shows that this target does not
    // consult the disk.
    TestTarget test(root);
    QCOMPARE(placeAll(test, prefixes, names), causes);
}

// The guiless main sets up a core application, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOutputPath)
#include "tst_outputpath.moc"
