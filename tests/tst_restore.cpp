// Extracting into a folder that already holds a site (-C): what is replaced, kept, merged or
// refused, and that a run that does not get to its end leaves the folder exactly as it was.

#include "archive/output/stagedplacement.h"
#include "archive/run/messages.h"
#include "archive/run/restorepreview.h"
#include "tests/support/archivewriter.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using fixtures::noise;
using fixtures::text;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testwriter::ArchiveWriter;
using testwriter::Compression;
using testwriter::Options;

namespace {
// The archive is encrypted with this and restore() passes the same value to -p, so the runs that
// use restore() can decrypt the site unless a row adds another -p.
const char Password[] = "restore";

// Used for both the archive and the package.json text expected in siteTree(), so the two cannot
// drift apart. With 4096-byte chunks the 20000 bytes of database.sql make five, four full ones and
// one of 3616 bytes; the other files fit into one chunk each.
Options siteOptions()
{
    Options options;
    options.compression = Compression::Zlib;
    options.password = QString::fromLatin1(Password);
    options.chunkSize = 4096; // several chunks per file, for the workers
    return options;
}

// The site every restore here extracts, as the tree lines below spell it.
QStringList siteTree()
{
    // The lines must stand in the order treeBelow() sorts them in, because rows compare this list
    // as it is. Contents are spelled out in full, newline included, and have to match what
    // siteWriter() adds: a changed seed or length there must be changed here too.
    return {"database.sql=" + QString::fromLatin1(text(20000, 7)),
            "index.php=<?php // new\n",
            "package.json=" + QString::fromLatin1(testwriter::packageJson(siteOptions())),
            "wp-content/",
            "wp-content/themes/",
            "wp-content/themes/t/",
            "wp-content/themes/t/style.css=body{}\n",
            "wp-content/uploads/",
            "wp-content/uploads/2024/",
            "wp-content/uploads/2024/a.txt=" + QString::fromLatin1(text(3000, 3))};
}

// Holds five entries, package.json and the four files below, which is where the "of 5 files" in
// the expected error lines comes from. Adding a file here changes those counts as well as
// siteTree().
ArchiveWriter siteWriter()
{
    ArchiveWriter writer(siteOptions());
    writer.addMetadata()
        .addFile("", "index.php", "<?php // new\n")
        .addFile("wp-content/themes/t", "style.css", "body{}\n")
        .addFile("wp-content/uploads/2024", "a.txt", text(3000, 3))
        .addFile("", "database.sql", text(20000, 7));
    return writer;
}

// Everything below root, one line each, sorted: "path/" a folder, "path=content" a file,
// "path->target" a link, "path|" anything else. With exact, each line also holds the mode, the
// inode and the modification time, and a file's content is hashed: a file rewritten in place or
// replaced by a copy shows.
QStringList treeBelow(const QString &root, bool exact = false)
{
    // The root itself gets no line. In exact mode its own modification time is therefore not
    // compared, so a staging folder made and removed directly in it leaves no trace, while
    // anything made or renamed inside a subfolder shows in that subfolder's time.
    QStringList lines;
    // Hidden lists names that start with a dot, so a staging folder left behind shows up, and
    // System lists pipes and links whose target is gone. Without FollowSymlinks the walk does not
    // go down into linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        struct stat st;
        // lstat looks at the link itself. With stat, a planted link would be listed as the file or
        // folder it points at, and its replacement by a real one would go unnoticed.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            qFatal("cannot stat %s", qPrintable(path));
        QString line;
        if (S_ISDIR(st.st_mode)) {
            line = relative + '/';
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink adds no terminating zero, so the name is cut to the returned length; a
            // failure (-1) becomes an empty target.
            const ssize_t length =
                ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            line = relative + "->" +
                   QFile::decodeName(QByteArray(target, int(qMax<ssize_t>(0, length))));
        } else if (S_ISREG(st.st_mode)) {
            // Only regular files are opened: reading a named pipe that has no writer would block
            // the test.
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(path));
            const QByteArray content = file.readAll();
            line = relative + '=' +
                   (exact ? QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()
                          : QString::fromLatin1(content));
        } else {
            line = relative + '|';
        }
        // The mode is printed in octal and the time down to the nanosecond, so a rewrite within
        // the same second still shows. The access time is left out because reading the files here
        // may change it.
        if (exact)
            line += QStringLiteral(" [%1 %2 %3.%4]")
                        .arg(st.st_mode, 0, 8)
                        .arg(st.st_ino)
                        .arg(st.st_mtim.tv_sec)
                        .arg(st.st_mtim.tv_nsec);
        lines << line;
    }
    // The iterator promises no order, and the lists are compared element by element.
    lines.sort();
    return lines;
}

// Makes what lines spell (as treeBelow spells it) below root.
bool plant(const QString &root, const QStringList &lines)
{
    // Parent folders are made as needed, but root itself only when some line needs it: an empty
    // list creates nothing. The form is chosen by the first marker found, and a line without any
    // marker is passed over without an error.
    for (const QString &line : lines) {
        const int equals = line.indexOf('=');
        const int arrow = line.indexOf("->");
        bool made = true;
        // Whichever of "=" and "->" comes first decides, so a file's content may contain "->". In
        // "index.php->../outside/secret.txt" the arrow comes first: the link index.php is made
        // with the rest as its target, stored as written and so resolved from the link's own
        // folder.
        if (arrow > 0 && (equals < 0 || arrow < equals)) {
            const QString path = root + '/' + line.left(arrow);
            made = QDir().mkpath(QFileInfo(path).path()) && QFile::link(line.mid(arrow + 2), path);
        } else if (equals > 0) {
            // Tested before the "/" and "|" endings, so content may end in either character.
            // Writing zero bytes counts as success, which lets a line like "x=" make an empty
            // file.
            const QString path = root + '/' + line.left(equals);
            QFile file(path);
            made = QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
                   file.write(line.mid(equals + 1).toLatin1()) >= 0;
        } else if (line.endsWith('/')) {
            made = QDir().mkpath(root + '/' + line);
        } else if (line.endsWith('|')) {
            const QString path = root + '/' + line.chopped(1);
            made = QDir().mkpath(QFileInfo(path).path()) &&
                   ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        }
        if (!made)
            return false;
    }
    return true;
}

// The lines with the ones of these paths left out, and others added, sorted.
QStringList changed(QStringList lines, const QStringList &gone, const QStringList &added = {})
{
    // Matching is by prefix, so the spelling of a path sets how much goes: "index.php=" drops just
    // that file's line, while "wp-content" drops the folder and every line below it.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&gone](const QString &line) {
                                   return std::any_of(gone.cbegin(), gone.cend(),
                                                      [&line](const QString &path) {
                                                          return line.startsWith(path);
                                                      });
                               }),
                lines.end());
    lines += added;
    // The added lines land at the end and have to be sorted in, since the result is compared with
    // treeBelow(), which sorts.
    lines.sort();
    return lines;
}

// The names start with a dot, so without Hidden the list would come back empty and the checks for
// leftovers would pass for nothing.
QStringList stagingFolders(const QString &folder)
{
    return QDir(folder).entryList({".kestrune-staging-*"},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Path is that of the entry, even when the obstacle is a folder further up, and it carries the
// "dir/" given to -C. The line begins and ends with a newline, so two of them can be joined as
// they stand.
QByteArray skipLine(const QString &path, const char *cause)
{
    return "\nError: Error: Failed to create output file: dir/" + path.toUtf8() + " (" + cause +
           "). Skipping.\n";
}
} // namespace

// Each test works in its own temporary folder, which init() fills with site.wpress and an
// "outside" folder. The usual course is to plant a "dir", run the program on it with -C, and
// compare treeBelow() with the expected lines, or with an exact listing taken before the run when
// nothing may change.
class TestRestore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void whatIsThereIsReplacedKeptMergedOrLeft_data();
    void whatIsThereIsReplacedKeptMergedOrLeft();
    void aFileThatDoesNotDecodeIsNotPutInPlace();
    void aRunThatFailsLeavesTheFolderAsItWas_data();
    void aRunThatFailsLeavesTheFolderAsItWas();
    void aFullDiskLeavesTheFolderAsItWas_data();
    void aFullDiskLeavesTheFolderAsItWas();
    void aSignalBeforeTheEndLeavesTheFolderAsItWas_data();
    void aSignalBeforeTheEndLeavesTheFolderAsItWas();
    void aStagingFolderNobodyHoldsIsRemovedFirst();
    void foldersThatCannotBeRestoredInto_data();
    void foldersThatCannotBeRestoredInto();
    void anInterruptedPlacingSaysWhatItDid();
    void thePreviewCountsWhatWouldChange();

private:
    QString path(const QString &name) const { return work->filePath(name); }
    // Runs inside the temporary folder, so arguments and messages hold short relative names such
    // as "dir/index.php" and the expected text can be written out in full.
    ProcessResult run(const QStringList &arguments) const
    {
        ProcessOptions options;
        options.workingDirectory = work->path();
        return testsupport::runKestrune(arguments, options);
    }
    // -C dir with the site's password, quiet, on jobs threads, and the arguments after.
    ProcessResult restore(const QString &jobs, const QStringList &more = {}) const
    {
        // What is in more comes last, after the archive and -C dir, so rows can add options as
        // well as patterns. A second -p there takes the place of the site's password, which the
        // wrong password row relies on.
        return run(QStringList{"-q", "-j", jobs, "-p", Password, "site.wpress", "-C", "dir"} +
                   more);
    }

    std::unique_ptr<QTemporaryDir> work;
};

// Qt Test calls this before every test function and again before every data row, so no row sees
// what another one left. Assigning work destroys the previous QTemporaryDir, which removes its
// folder.
void TestRestore::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    QVERIFY(siteWriter().writeTo(path("site.wpress")));
    // What a link planted in the folder may point at: never written through.
    QVERIFY(plant(path("outside"), {"secret.txt=outside\n", "themes/"}));
}

void TestRestore::whatIsThereIsReplacedKeptMergedOrLeft_data()
{
    // Columns: what is planted in dir, the extra arguments, the exit status, the whole tree
    // afterwards and the whole of stderr. Both of the latter are compared in full, so an extra
    // file or message fails the row.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QByteArray>("err");

    const QStringList site = siteTree();
    QTest::newRow("an empty folder gets the whole site")
        << QStringList() << QStringList() << 0 << site << QByteArray();
    QTest::newRow("a file of the same path is replaced, the others stay")
        << QStringList{"index.php=<?php // old\n", "mine.txt=mine\n"} << QStringList() << 0
        << changed(site, {}, {"mine.txt=mine\n"}) << QByteArray();
    // Keeping a file under -k is reported and ends with status 2; the next row keeps files too,
    // but silently and with status 0.
    QTest::newRow("-k keeps the file there and reports it")
        << QStringList{"index.php=<?php // old\n"} << QStringList{"-k"} << 2
        << changed(site, {"index.php="}, {"index.php=<?php // old\n"})
        << QByteArray("\nKept the existing dir/index.php.\n");
    QTest::newRow("--skip-old-files keeps it silently")
        << QStringList{"index.php=<?php // old\n", "database.sql=old\n"}
        << QStringList{"--skip-old-files"} << 0
        << changed(site, {"index.php=", "database.sql="},
                   {"index.php=<?php // old\n", "database.sql=old\n"})
        << QByteArray();
    // Neither plugins nor uploads/2023 is in the archive, so they survive only if the existing
    // wp-content and uploads are entered and added to rather than replaced as wholes.
    QTest::newRow("folders merge with the folders there")
        << QStringList{"wp-content/plugins/p.php=plugin\n", "wp-content/uploads/2023/b.jpg=b"}
        << QStringList() << 0
        << changed(site, {},
                   {"wp-content/plugins/", "wp-content/plugins/p.php=plugin\n",
                    "wp-content/uploads/2023/", "wp-content/uploads/2023/b.jpg=b"})
        << QByteArray();
    QTest::newRow("a folder where a file goes stays, and the entry is skipped")
        << QStringList{"index.php/inner.txt=inner\n"} << QStringList() << 2
        << changed(site, {"index.php="}, {"index.php/", "index.php/inner.txt=inner\n"})
        << skipLine("index.php", "a folder is in the way") +
               "Error: 1 of 5 files could not be extracted.\n";
    // The target exists, in the folder made by init(). Following the link would overwrite
    // secret.txt, which the exact comparison of "outside" would show.
    QTest::newRow("a link where a file goes is neither followed nor replaced")
        << QStringList{"index.php->../outside/secret.txt"} << QStringList() << 2
        << changed(site, {"index.php="}, {"index.php->../outside/secret.txt"})
        << skipLine("index.php", "a link is in the way") +
               "Error: 1 of 5 files could not be extracted.\n";
    // Opening a pipe for writing blocks until a reader comes, so a run that opened it would hang.
    // The message calls the pipe a file, as it does for anything there that is neither folder nor
    // link.
    QTest::newRow("a named pipe where a file goes is not opened")
        << QStringList{"database.sql|"} << QStringList() << 2
        << changed(site, {"database.sql="}, {"database.sql|"})
        << skipLine("database.sql", "a file is in the way") +
               "Error: 1 of 5 files could not be extracted.\n";
    // One obstacle stops two entries, and each is reported under its own path and counted.
    // Dropping the prefix "wp-content" without a slash removes the folder and everything below it
    // from the expected tree.
    QTest::newRow("a file where a folder goes stays, and the entries below it are skipped")
        << QStringList{"wp-content=not a folder\n"} << QStringList() << 2
        << changed(site, {"wp-content"}, {"wp-content=not a folder\n"})
        << skipLine("wp-content/themes/t/style.css", "a file is in the way") +
               skipLine("wp-content/uploads/2024/a.txt", "a file is in the way") +
               "Error: 2 of 5 files could not be extracted.\n";
    // Only style.css lies below the link; a.txt still goes into wp-content/uploads, so the
    // obstacle stops its own branch and not the rest of the run.
    QTest::newRow("a link planted as a folder, pointing outside, is never followed")
        << QStringList{"wp-content/themes->../../outside/themes"} << QStringList() << 2
        << changed(site, {"wp-content/themes"}, {"wp-content/themes->../../outside/themes"})
        << skipLine("wp-content/themes/t/style.css", "a link is in the way") +
               "Error: 1 of 5 files could not be extracted.\n";
    // package.json and database.sql match no pattern and a.txt is excluded, so they are neither
    // extracted nor counted as failures. No wp-content/uploads is expected either: a folder is not
    // made when nothing goes into it.
    QTest::newRow("patterns and -x choose what is put in place")
        << QStringList{"index.php=<?php // old\n"}
        << QStringList{"-x", "**/a.txt", "wp-content", "index.php"} << 0
        << QStringList{"index.php=<?php // new\n", "wp-content/", "wp-content/themes/",
                       "wp-content/themes/t/", "wp-content/themes/t/style.css=body{}\n"}
        << QByteArray();
}

void TestRestore::whatIsThereIsReplacedKeptMergedOrLeft()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QStringList, after);
    QFETCH(QByteArray, err);
    // Taken once for both runs, with inodes and times, so that a write through a link shows even
    // if it put back the same bytes.
    const QStringList outside = treeBelow(path("outside"), true);
    // One thread and four must give the same tree and the same messages in the same order. The
    // folder is built anew each time because the first run has changed it.
    for (const QString jobs : {"1", "4"}) {
        QDir(path("dir")).removeRecursively();
        QVERIFY(QDir().mkpath(path("dir")));
        QVERIFY(plant(path("dir"), before));
        const ProcessResult result = restore(jobs, options);
        QVERIFY2(result.finished, qPrintable(result.error));
        // Compared before the status, so that a failing row shows what the program said and not
        // just a number.
        QCOMPARE(result.err, err);
        QCOMPARE(result.status, status);
        QCOMPARE(treeBelow(path("dir")), after);
        QCOMPARE(treeBelow(path("outside"), true), outside);
    }
}

void TestRestore::aFileThatDoesNotDecodeIsNotPutInPlace()
{
    // Whether the file there stays, or its folder is new and goes into place whole.
    Options zlib;
    zlib.compression = Compression::Zlib;
    // Damaged after encoding, so the entry's header and its length stay right and only decoding
    // can notice it.
    const QByteArray damaged = fixtures::flipped(testwriter::encodeContent(text(5000), zlib), 9);
    ArchiveWriter writer(zlib);
    // wp-config.php has an old file to protect. The folder wp-content/new does not exist in dir
    // yet, so it could be moved into place whole, and broken.php must not come along with
    // fine.php. With package.json that makes five files, two of them failing.
    writer.addMetadata()
        .addFile("", "index.php", "new")
        .addStored("", "wp-config.php", damaged)
        .addStored("wp-content/new", "broken.php", damaged)
        .addFile("wp-content/new", "fine.php", "fine");
    QVERIFY(writer.writeTo(path("damaged.wpress")));
    for (const QString jobs : {"1", "4"}) {
        QDir(path("dir")).removeRecursively();
        QVERIFY(plant(path("dir"), {"wp-config.php=old", "wp-content/"}));
        const ProcessResult result = run({"-q", "-j", jobs, "damaged.wpress", "-C", "dir"});
        QVERIFY2(result.finished, qPrintable(result.error));
        QVERIFY2(result.err.endsWith("Error: 2 of 5 files could not be extracted.\n"),
                 result.err.constData());
        QCOMPARE(result.status, 2);
        QCOMPARE(treeBelow(path("dir")),
                 (QStringList{"index.php=new",
                              "package.json=" + QString::fromLatin1(testwriter::packageJson(zlib)),
                              "wp-config.php=old", "wp-content/", "wp-content/new/",
                              "wp-content/new/fine.php=fine"}));
    }
}

void TestRestore::aRunThatFailsLeavesTheFolderAsItWas_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("errSays");

    // The rows cover three ways to end with status 1: the walk over the entries stops at a bad
    // header, the end marker is not there, and the password does not fit.
    const QByteArray site = siteWriter().bytes();
    // A header that does not parse after two whole entries: the walk breaks off midway.
    ArchiveWriter broken = siteWriter();
    // The block of x comes after all five of the site's entries, so there is intact content to
    // stage before the run fails.
    broken.addRaw(QByteArray(testwriter::HeaderLength, 'x'));
    QTest::newRow("a walk that breaks off midway")
        << broken.bytes() << QStringList() << QByteArray("Extraction failed.\n");
    // Taking a header's length and 5000 bytes more off the end removes the end marker and part of
    // what is stored before it.
    QTest::newRow("an archive cut off before its end")
        << site.left(site.size() - testwriter::HeaderLength - 5000) << QStringList()
        << QByteArray("Error: backup file is corrupted (missing end-of-file marker)\n");
    QTest::newRow("a wrong password") << site << QStringList{"-p", "wrong"}
                                      << QByteArray("Error: wrong password for this backup\n");
}

void TestRestore::aRunThatFailsLeavesTheFolderAsItWas()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, errSays);
    // Replaces the intact site.wpress from init(), since restore() always reads that name.
    QFile file(path("site.wpress"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(archive);
    file.close();
    // Two files the archive would replace, one it does not hold, and a link: an early replacement,
    // a removal or a rewritten link would each change the listing.
    QVERIFY(plant(path("dir"), {"index.php=<?php // old\n", "wp-content/uploads/2024/a.txt=old",
                                "wp-content/plugins/p.php=plugin", "keep->index.php"}));
    // Taken once and compared after both runs, so whatever the first run left behind fails the
    // test too. Because inodes are included, putting back a copy of an old file would not pass as
    // unchanged.
    const QStringList before = treeBelow(path("dir"), true);
    for (const QString jobs : {"1", "4"}) {
        const ProcessResult result = restore(jobs, options);
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(errSays), result.err.constData());
        QCOMPARE(treeBelow(path("dir"), true), before);
    }
}

void TestRestore::aFullDiskLeavesTheFolderAsItWas_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one thread") << "1";
    QTest::newRow("many threads") << "4";
}

void TestRestore::aFullDiskLeavesTheFolderAsItWas()
{
    QFETCH(QString, jobs);
    // The mount point has to exist first, and the old files are planted only after mounting, so
    // that they lie on the small file system.
    QVERIFY(QDir().mkpath(path("dir")));
    const ProcessResult mounted =
        testsupport::runProcess("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", path("dir")});
    if (!mounted.finished || mounted.status != 0)
        QSKIP("needs root to mount a small tmpfs");
    Options zlib;
    zlib.compression = Compression::Zlib;
    ArchiveWriter writer(zlib);
    writer.addMetadata();
    // Each file is 512 KiB of one repeated letter, so the archive stays small while the contents
    // come to 20 MiB. At most four fit into the 2 MiB, so the disk fills early in the run.
    for (int i = 0; i < 40; ++i)
        writer.addFile("wp-content", "f" + QByteArray::number(i) + ".bin",
                       QByteArray(512 * 1024, char('a' + i % 26)));
    QVERIFY(writer.writeTo(path("full.wpress")));
    QVERIFY(plant(path("dir"), {"index.php=old", "wp-content/f3.bin=old"}));
    const QStringList before = treeBelow(path("dir"), true);
    const ProcessResult result = run({"-q", "-j", jobs, "full.wpress", "-C", "dir"});
    // Listed before unmounting, because afterwards dir shows only the empty mount point. The
    // checks on the result wait until after umount, since a failing one returns at once and would
    // leave the mount behind.
    const QStringList after = treeBelow(path("dir"), true);
    testsupport::runProcess("umount", {path("dir")});
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("; extraction stopped.\n"), result.err.constData());
    QCOMPARE(after, before);
}

void TestRestore::aSignalBeforeTheEndLeavesTheFolderAsItWas_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("jobs");
    QTest::newRow("SIGTERM on one thread") << int(SIGTERM) << "1";
    QTest::newRow("SIGTERM on many threads") << int(SIGTERM) << "4";
    QTest::newRow("SIGINT on many threads") << int(SIGINT) << "4";
    QTest::newRow("SIGHUP on one thread") << int(SIGHUP) << "1";
    // Nothing can clean up after it: the next run does.
    QTest::newRow("SIGKILL, then a run that finishes") << int(SIGKILL) << "4";
}

void TestRestore::aSignalBeforeTheEndLeavesTheFolderAsItWas()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, jobs);
    // Long enough to be stopped midway: the first file appears long before the last.
    ArchiveWriter writer;
    // 60 files of 1 MiB each, with a different seed per file. There is no addMetadata() here, so
    // the restored tree has no package.json, which matters for the count at the end.
    for (int i = 0; i < 60; ++i)
        writer.addFile("wp-content/uploads", "file" + QByteArray::number(i) + ".bin",
                       noise(1 << 20, quint32(i + 1)));
    QVERIFY(writer.writeTo(path("big.wpress")));
    QVERIFY(plant(path("dir"), {"index.php=old", "wp-content/uploads/file3.bin=old"}));
    const QStringList before = treeBelow(path("dir"), true);

    // A shell in between reports how the program ended, as a caller sees it.
    const char *const script = "\"$0\" -q -j \"$1\" big.wpress -C dir 2>err & echo $! >pid; "
                               "wait $!; echo $? >status";
    // With sh -c the first argument after the script becomes $0, here the program, and the next
    // one $1, the number of threads. The script writes the pid at once and the exit status after
    // wait. Such a shell starts background commands with SIGINT ignored, so the SIGINT row needs
    // the program to set its own handling of it.
    ProcessOptions options;
    options.workingDirectory = work->path();
    // Frozen the moment its first staged file appears, so that the signal lands mid-run.
    const auto signalMidRun = [&]() -> QString {
        QElapsedTimer waited;
        waited.start();
        const auto staged = [&] {
            const QStringList found = stagingFolders(path("dir"));
            return !found.isEmpty() &&
                   QFileInfo::exists(path("dir/" + found.first() + "/wp-content/uploads"));
        };
        // Polls every half millisecond for up to 20 seconds; the check after the loop tells a
        // timeout from success.
        while (!staged() && waited.elapsed() < 20000)
            QThread::usleep(500);
        if (!staged())
            return QStringLiteral("no staged file appeared");
        QFile pidFile(path("pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return QStringLiteral("no pid file");
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        // An empty or unreadable pid parses as 0, and kill with 0 or a negative number would
        // signal whole groups of processes, the test among them. While the program is stopped it
        // makes no progress, and signals other than SIGKILL wait until SIGCONT lets it run on and
        // take them.
        if (pid <= 0 || ::kill(pid, SIGSTOP) != 0 || ::kill(pid, signalNumber) != 0 ||
            ::kill(pid, SIGCONT) != 0)
            return QStringLiteral("a signal could not be sent");
        return QString();
    };
    QString failure;
    // Has to run while the shell is still going, as it waits for the program's staging folder. Its
    // result is kept in failure and checked once the process has ended.
    options.beforeInput = [&] { failure = signalMidRun(); };
    const ProcessResult shell = testsupport::runProcess(
        QStringLiteral("sh"), {"-c", script, testsupport::kestruneExecutable(), jobs}, options);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(shell.finished, qPrintable(shell.error));
    QFile status(path("status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    // A shell reports a child ended by a signal as 128 plus its number: 143 for SIGTERM, 130 for
    // SIGINT, 129 for SIGHUP, 137 for SIGKILL. A program that exits with that number itself looks
    // the same here.
    QCOMPARE(status.readAll().trimmed().toInt(), 128 + signalNumber);
    QFile err(path("err"));
    QVERIFY(err.open(QIODevice::ReadOnly));
    const QByteArray said = err.readAll();
    if (signalNumber != SIGKILL) {
        QCOMPARE(said, QByteArray("Interrupted: nothing was changed in dir.\n"));
        QCOMPARE(treeBelow(path("dir"), true), before);
        return;
    }
    // Killed: the staging folder stays until the next run into the folder removes it.
    const QStringList left = stagingFolders(path("dir"));
    QCOMPARE(left.size(), 1);
    const ProcessResult next = run({"-q", "big.wpress", "-C", "dir"});
    QVERIFY2(next.finished, qPrintable(next.error));
    QCOMPARE(next.err, "\nRemoved dir/" + left.first().toUtf8() +
                           ", the staging folder of an earlier restore into this folder that did "
                           "not finish.\n");
    QCOMPARE(next.status, 0);
    QCOMPARE(stagingFolders(path("dir")), QStringList());
    // file3.bin was there already and is replaced, so it is not counted twice.
    QCOMPARE(treeBelow(path("dir")).size(), 1 + 2 + 60); // index.php, two folders, the files
}

void TestRestore::aStagingFolderNobodyHoldsIsRemovedFirst()
{
    // One left by a killed run, and one a run still going holds (here the test): only the first
    // is taken for left over.
    QVERIFY(plant(path("dir"),
                  {".kestrune-staging-0123456789/wp-content/x=staged",
                   ".kestrune-staging-held/y=held", ".kestrune-staging-link->.", "index.php=old"}));
    // The lock belongs to this open descriptor and ends when it is closed, so it stays open until
    // the run is over. The staging folder with no lock on it is removed, the locked one keeps its
    // file, and the link with a staging name is left alone.
    const int held = ::open(QFile::encodeName(path("dir/.kestrune-staging-held")).constData(),
                            O_RDONLY | O_DIRECTORY);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
    const ProcessResult result = restore("1");
    ::close(held);
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.err, QByteArray("\nRemoved dir/.kestrune-staging-0123456789, the staging "
                                    "folder of an earlier restore into this folder that did not "
                                    "finish.\n"));
    QCOMPARE(result.status, 0);
    // Nothing but the two entries expected to survive is added to the site; the removed folder
    // would show as extra lines.
    QCOMPARE(treeBelow(path("dir")),
             changed(siteTree(), {},
                     {".kestrune-staging-held/", ".kestrune-staging-held/y=held",
                      ".kestrune-staging-link->."}));
}

void TestRestore::foldersThatCannotBeRestoredInto_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("a folder that does not exist")
        << QStringList{"site.wpress", "-C", "missing"}
        << QByteArray("Error: cannot extract into missing (the folder does not exist)\n");
    QTest::newRow("a file") << QStringList{"site.wpress", "-C", "site.wpress"}
                            << QByteArray("Error: cannot extract into site.wpress (not a "
                                          "folder)\n");
    // Mounted read-only by the test itself, because root, which the mount needs, is not held back
    // by ordinary permission bits.
    QTest::newRow("a folder on a read-only file system")
        << QStringList{"site.wpress", "-C", "readonly"}
        << QByteArray("Error: cannot extract into readonly (permission denied)\n");
    QTest::newRow("-C and -d together") << QStringList{"site.wpress", "-C", "dir", "-d", "dir"}
                                        << QByteArray("Error: use either -d or -C, not both\n");
}

void TestRestore::foldersThatCannotBeRestoredInto()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, err);
    QVERIFY(QDir().mkpath(path("dir")));
    const bool readOnly = arguments.contains("readonly");
    if (readOnly) {
        QVERIFY(QDir().mkpath(path("readonly")));
        const ProcessResult mounted = testsupport::runProcess(
            "mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", path("readonly")});
        if (!mounted.finished || mounted.status != 0)
            QSKIP("needs root to mount a read-only tmpfs");
    }
    // Run without -q, so the empty standard output checked below shows that the refusal comes
    // before anything is printed.
    const ProcessResult result = run(QStringList{"-p", Password} + arguments);
    if (readOnly)
        testsupport::runProcess("umount", {path("readonly")});
    QVERIFY2(result.finished, qPrintable(result.error));
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, 1);
    // dir was made empty and has to stay so, also in the row that names it with both -C and -d.
    QCOMPARE(treeBelow(path("dir")), QStringList());
}

// Calls the placing step directly, without a process, because only then can it be stopped at an
// exact file.
void TestRestore::anInterruptedPlacingSaysWhatItDid()
{
    QVERIFY(plant(path("staging"), {"a=1", "sub/b=2", "sub/c=3", "d=4"}));
    // sub is there: its files are put in place one by one, not with their folder.
    QVERIFY(plant(path("dir"), {"d=old", "sub/"}));
    // The placing works from open folder descriptors and not from paths; the caller opens them and
    // closes them again afterwards.
    const auto fd = [this](const char *name) {
        return ::open(QFile::encodeName(path(name)).constData(), O_RDONLY | O_DIRECTORY);
    };
    const int staging = fd("staging");
    const int target = fd("dir");
    QVector<StagedFile> files;
    // The order of the list is the order of placing: with mayGoOn true for indexes 0 and 1, a and
    // sub/b are moved, and sub/c and d are not.
    for (const QByteArray key : {"a", "sub/b", "sub/c", "d"})
        files.append({key.split('/'), QString::fromLatin1("dir/" + key), QString::fromLatin1(key)});
    PlacingSettings settings;
    settings.mayGoOn = [](int index) { return index < 2; };
    const PlacingOutcome placing = placeStagedFiles(staging, target, files, settings);
    ::close(staging);
    ::close(target);
    QVERIFY(placing.interrupted);
    QCOMPARE(placing.added, 2);
    QCOMPARE(placing.dealtWith(), 2);
    // What was moved is gone from staging, and what was not moved is still there whole. The old d
    // keeps its content because its turn never came.
    QCOMPARE(treeBelow(path("dir")), (QStringList{"a=1", "d=old", "sub/", "sub/b=2"}));
    QCOMPARE(treeBelow(path("staging")), (QStringList{"d=4", "sub/", "sub/c=3"}));
    QCOMPARE(placingInterruptedMessage(placing),
             QStringLiteral("Interrupted while putting the files in place: 2 of 4 files were put "
                            "in place, 2 not."));
}

// Nine paths go in and seven are counted, 3 added, 2 replaced and 2 in the way: the second
// index.php is not counted again, and "../outside.txt", which leads out of the folder, is not
// counted at all.
void TestRestore::thePreviewCountsWhatWouldChange()
{
    QVERIFY(plant(path("dir"), {"index.php=12345", "wp-content/uploads/2024/a.txt=123",
                                "database.sql/", "wp-content/themes->../../outside/themes"}));
    const QVector<QByteArray> paths = {"package.json",
                                       "index.php",
                                       "wp-content/themes/t/style.css",
                                       "wp-content/uploads/2024/a.txt",
                                       "wp-content/uploads/2024/new.txt",
                                       "wp-content/plugins/p/p.php",
                                       "database.sql",
                                       "index.php",
                                       "../outside.txt"};
    const RestorePreview preview = previewRestore(path("dir"), paths);
    QCOMPARE(preview.error, 0);
    QCOMPARE(preview.added, 3);    // package.json, new.txt, p.php
    QCOMPARE(preview.replaced, 2); // index.php once, a.txt
    QCOMPARE(preview.inTheWay, 2); // style.css below a link, database.sql a folder
    // The sizes of the old files that would go: 5 bytes of index.php, counted once despite its two
    // entries, and 3 of a.txt.
    QCOMPARE(preview.replacedBytes, qint64(8));
    // The error field holds an errno value, 0 for success, so a missing folder can be told from
    // one where nothing would change.
    QCOMPARE(previewRestore(path("missing"), paths).error, ENOENT);
}

// Creates an application object without a GUI, so the test needs no display. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
