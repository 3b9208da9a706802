// Where outputs land and why one cannot be created: folders swapped for links during a run, names
// kept as the bytes they are stored as, each cause of a failed creation named, and the same files
// at any thread count under a low descriptor limit.

#include "archive/output/directorytarget.h"
#include "archive/output/filedescriptor.h"
#include "archive/output/outputfolder.h"
#include "archive/output/outputtarget.h"
#include "archive/read/backupfile.h"
#include "archive/run/extractionsession.h"
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"
#include "tests/support/walks.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testwriter;
using fixtures::noise;

Q_DECLARE_METATYPE(std::function<void(const QString &)>)
// Plants something below the output folder (first), linking to or beside the outside folder.
using Plant = std::function<void(const QString &, const QString &)>;
Q_DECLARE_METATYPE(Plant)

namespace {
QString cannotCreate(const QString &path, const QString &cause)
{
    return QStringLiteral("Error: Failed to create output file: %1 (%2). Skipping.")
        .arg(path, cause);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool hardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool makeFifo(const QString &at)
{
    return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0;
}

// The device and inode of what stands at path, not following a link; zeros when nothing does.
QPair<quint64, quint64> identity(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

bool mountTmpfs(const QString &at, const QString &options)
{
    const testsupport::ProcessResult result = testsupport::runProcess(
        QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "tmpfs", at});
    return result.finished && result.status == 0;
}
} // namespace

class TestOutputSafety : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void swappedOutputFolderKeepsTheRunInside_data();
    void swappedOutputFolderKeepsTheRunInside();
    void linksOnThePathAreNeverFollowed_data();
    void linksOnThePathAreNeverFollowed();
    void namesAreKeptAsTheirBytes();
    void createFailuresNameTheirCause_data();
    void createFailuresNameTheirCause();
    void systemLimitsAreNamed_data();
    void systemLimitsAreNamed();
    void sameFilesUnderALowDescriptorLimit();
    void plantedThingsAreRefusedAndLeftAsTheyAre_data();
    void plantedThingsAreRefusedAndLeftAsTheyAre();
    void thingsPlantedMidRunAreRefused_data();
    void thingsPlantedMidRunAreRefused();

private:
    struct Run
    {
        WalkOutcome outcome;
        QStringList errors;
    };
    Run extract(const QByteArray &archive, int jobs = 1,
                const std::function<void()> &beforeWalk = {});
    QString out() const { return scratch->filePath(QStringLiteral("out")); }
    QString outside() const { return scratch->filePath(QStringLiteral("outside")); }

    std::unique_ptr<QTemporaryDir> scratch;
    QStringList mounted;
};

void TestOutputSafety::init()
{
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    QVERIFY(QDir().mkpath(out()));
    // A folder beside the output with files planted in it: nothing may touch them.
    QVERIFY(QDir().mkpath(outside() + QStringLiteral("/sub")));
    QVERIFY(writeFile(outside() + QStringLiteral("/b.txt"), "planted b"));
    QVERIFY(writeFile(outside() + QStringLiteral("/sub/c.txt"), "planted c"));
}

void TestOutputSafety::cleanup()
{
    for (const QString &point : mounted)
        testsupport::runProcess(QStringLiteral("umount"), {point});
    mounted.clear();
    // Qt cannot remove names that are no text in the locale: remove by descriptor.
    const FileDescriptor folder(
        ::open(QFile::encodeName(scratch->path()).constData(), O_RDONLY | O_DIRECTORY));
    removeContents(folder.get());
    scratch.reset();
}

TestOutputSafety::Run TestOutputSafety::extract(const QByteArray &archive, int jobs,
                                                const std::function<void()> &beforeWalk)
{
    const QString path = scratch->filePath(QStringLiteral("archive.wpress"));
    if (!writeFile(path, archive))
        qFatal("cannot write the archive");
    BackupFile backup(path, QString());
    if (!backup.open() || !backup.hasEndOfFileMarker())
        qFatal("cannot open the archive");
    Run run;
    connect(&backup, &BackupFile::error, [&run](const QString &message) { run.errors << message; });
    DirectoryTarget target(out());
    if (beforeWalk)
        beforeWalk();
    run.outcome = extractEntries(backup, target, walkOn(jobs));
    return run;
}

void TestOutputSafety::swappedOutputFolderKeepsTheRunInside_data()
{
    QTest::addColumn<int>("jobs");
    QTest::newRow("one thread") << 1;
    QTest::newRow("four threads") << 4;
}

// Once the first file is being written, the output folder is renamed away and a link to a folder
// of planted files put in its place. The run goes on in the folder it opened, then fails, and its
// clean-up empties that folder: the planted files are untouched and nothing appears beside them.
void TestOutputSafety::swappedOutputFolderKeepsTheRunInside()
{
    QFETCH(int, jobs);
    const QString source = scratch->filePath(QStringLiteral("site.wpress"));
    QVERIFY(ArchiveWriter()
                .addFile("", "a.bin", noise(3 << 20, 5))
                .addFile("", "b.txt", "from the archive")
                .addFile("sub", "c.txt", "from the archive")
                .addFile("new/folder", "d.txt", "from the archive")
                .addRaw(entryHeader("broken", "0x10", ""))
                .writeTo(source));
    const QString destination = scratch->filePath(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(destination));
    const QString folder = destination + QStringLiteral("/site");
    const QString moved = destination + QStringLiteral("/moved");

    ExtractionSession::Request request;
    request.source = source;
    request.destination = destination;
    request.jobs = jobs;
    ExtractionSession session(request);
    bool swapped = false;
    connect(&session, &ExtractionSession::progress, [&](float) {
        if (swapped || !QFileInfo::exists(folder + QStringLiteral("/a.bin")))
            return;
        swapped = true;
        QVERIFY(QDir().rename(folder, moved));
        QVERIFY(QFile::link(outside(), folder));
    });
    const RunOutcome outcome = session.run();
    QVERIFY(swapped);
    QCOMPARE(outcome.failure, RunFailure::Broken);

    const FileTree planted{{"b.txt", "planted b"}, {"sub/c.txt", "planted c"}};
    QCOMPARE(filesBelow(outside()), planted);
    QCOMPARE(entriesBelow(outside()), QStringList({"b.txt", "sub/", "sub/c.txt"}));
    // What the run made went to the folder it opened, and its clean-up removed it there.
    QCOMPARE(entriesBelow(moved), QStringList());
    QVERIFY(QFileInfo(folder).isSymLink());
}

void TestOutputSafety::linksOnThePathAreNeverFollowed_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("link"); // below the output folder, to the planted folder or file
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("shownPath");

    QTest::newRow("a folder of the prefix") << QByteArray("sub") << QByteArray("c.txt") << "sub"
                                            << "/sub"
                                            << "sub/c.txt";
    QTest::newRow("a deeper folder of the prefix")
        << QByteArray("a/sub/x") << QByteArray("c.txt") << "a/sub"
        << "/sub"
        << "a/sub/x/c.txt";
    QTest::newRow("a folder named in the name")
        << QByteArray("") << QByteArray("sub/c.txt") << "sub"
        << "/sub"
        << "sub/c.txt";
    QTest::newRow("the file itself") << QByteArray("") << QByteArray("b.txt") << "b.txt"
                                     << "/b.txt"
                                     << "b.txt";
}

// A link that stands on an entry's path (put there by an earlier run, another program, or a swap
// during this one) is refused where it stands; what it points at is left as it was.
void TestOutputSafety::linksOnThePathAreNeverFollowed()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, name);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, shownPath);

    for (const int jobs : {1, 4}) {
        cleanup();
        init();
        QVERIFY(QDir().mkpath(QFileInfo(out() + '/' + link).path()));
        QVERIFY(QFile::link(outside() + target, out() + '/' + link));
        const Run run = extract(ArchiveWriter()
                                    .addFile(prefix, name, "from the archive")
                                    .addFile("", "after.txt", "after")
                                    .bytes(),
                                jobs);
        QCOMPARE(run.errors,
                 QStringList{cannotCreate(out() + '/' + shownPath, "a link is in the way")});
        QVERIFY(run.outcome.reachedEnd);
        QCOMPARE(filesBelow(outside()),
                 FileTree({{"b.txt", "planted b"}, {"sub/c.txt", "planted c"}}));
        QCOMPARE(entriesBelow(outside()), QStringList({"b.txt", "sub/", "sub/c.txt"}));
        QVERIFY(QFileInfo(out() + '/' + link).isSymLink());
    }
}

// A Linux name is bytes: names that are no valid UTF-8 are created as stored, two that differ
// only in such bytes stay two files, and messages show those bytes as \xNN.
void TestOutputSafety::namesAreKeptAsTheirBytes()
{
    const QByteArray longName(255, '\xff');
    const QByteArray archive = ArchiveWriter()
                                   .addFile("", "caf\xe9", "latin-1")
                                   .addFile("", "caf\xfc", "another")
                                   .addFile("", "caf\xc3\xa9", "utf-8")
                                   .addFile("d\xe9j\xe0", longName, "long")
                                   .addFile("", "missing\xff/x", "not created")
                                   .bytes();
    for (const int jobs : {1, 4}) {
        cleanup();
        init();
        const Run run = extract(archive, jobs);
        QCOMPARE(run.errors,
                 QStringList{cannotCreate(out() + "/missing\\xff/x", "no such folder")});
        const QByteArray root = QFile::encodeName(out());
        for (const auto &[path, content] :
             std::vector<std::pair<QByteArray, QByteArray>>{{"/caf\xe9", "latin-1"},
                                                            {"/caf\xfc", "another"},
                                                            {"/caf\xc3\xa9", "utf-8"},
                                                            {"/d\xe9j\xe0/" + longName, "long"}}) {
            const FileDescriptor file(::open((root + path).constData(), O_RDONLY));
            QVERIFY2(file.isOpen(), path.toHex().constData());
            char buffer[64];
            const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
            QCOMPARE(QByteArray(buffer, int(n)), content);
        }
        int entries = 0;
        DIR *dir = ::opendir(root.constData());
        QVERIFY(dir);
        while (const dirent *entry = ::readdir(dir))
            entries += qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0;
        ::closedir(dir);
        QCOMPARE(entries, 4);
    }
}

void TestOutputSafety::createFailuresNameTheirCause_data()
{
    using Prepare = std::function<void(const QString &)>;
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Prepare>("prepare"); // given the output folder
    QTest::addColumn<QString>("cause");

    const Prepare nothing = [](const QString &) {};
    QTest::newRow("a file where a folder of the prefix goes")
        << QByteArray("docs/2024") << QByteArray("x.txt")
        << Prepare([](const QString &root) { QVERIFY(writeFile(root + "/docs", "a file")); })
        << "a file is in the way";
    QTest::newRow("a file where a folder of the name goes")
        << QByteArray("") << QByteArray("docs/x.txt")
        << Prepare([](const QString &root) { QVERIFY(writeFile(root + "/docs", "a file")); })
        << "a file is in the way";
    QTest::newRow("a folder where the file goes")
        << QByteArray("") << QByteArray("docs")
        << Prepare([](const QString &root) { QVERIFY(QDir().mkpath(root + "/docs")); })
        << "a folder is in the way";
    QTest::newRow("a folder name of 256 bytes")
        << QByteArray(256, 'f') << QByteArray("x.txt") << nothing << "name too long";
    QByteArray deep;
    while (deep.size() < 4000)
        deep += QByteArray(200, 'd') + '/';
    QTest::newRow("a path longer than a path may be")
        << deep << QByteArray(200, 'n') << nothing << "path too long";
    QTest::newRow("a missing folder named in the name")
        << QByteArray("") << QByteArray("nowhere/x.txt") << nothing << "no such folder";
}

// Each cause of a failed creation is named with the entry's output path; the walk goes on.
void TestOutputSafety::createFailuresNameTheirCause()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, name);
    QFETCH(std::function<void(const QString &)>, prepare);
    QFETCH(QString, cause);

    const QByteArray archive =
        ArchiveWriter().addFile(prefix, name, "x").addFile("", "after.txt", "after").bytes();
    for (const int jobs : {1, 4}) {
        cleanup();
        init();
        prepare(out());
        const Run run = extract(archive, jobs);
        const QString folder = prefix.isEmpty() ? out() : out() + '/' + QString::fromUtf8(prefix);
        QCOMPARE(run.errors,
                 QStringList{cannotCreate(folder + '/' + QString::fromUtf8(name), cause)});
        QVERIFY(run.outcome.reachedEnd);
        QCOMPARE(run.outcome.skipped.size(), 1);
        QVERIFY(QFileInfo(out() + "/after.txt").isFile());
    }
}

void TestOutputSafety::systemLimitsAreNamed_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a folder that may not be written") << "permission"
                                                      << "Permissions?";
    QTest::newRow("every descriptor in use") << "descriptors"
                                             << "too many open files";
    QTest::newRow("a file system without a free inode") << "inodes"
                                                        << "no inodes left";
}

// Failures the system decides: a folder closed to the user, no descriptor left, no inode left.
void TestOutputSafety::systemLimitsAreNamed()
{
    QFETCH(QString, limit);
    QFETCH(QString, cause);

    if (limit == QLatin1String("inodes")) {
        // A tmpfs of a few inodes, the output folder on it, then filled to the last inode.
        const QString disk = scratch->filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        if (geteuid() != 0 || !mountTmpfs(disk, QStringLiteral("size=1m,nr_inodes=16")))
            QSKIP("needs root to mount a tmpfs with few inodes");
        mounted << disk;
        QVERIFY(QDir().mkdir(disk + QStringLiteral("/out")));
        for (int i = 0; writeFile(disk + QStringLiteral("/filler%1").arg(i), ""); ++i)
            QVERIFY(i < 100);
    }
    const QString root = limit == QLatin1String("inodes") ? scratch->filePath("disk/out") : out();
    const QByteArray archive =
        ArchiveWriter().addFile("", "x.txt", "x").addFile("sub", "y.txt", "y").bytes();
    std::vector<FileDescriptor> held;
    const auto squeeze = [&] {
        if (limit == QLatin1String("permission")) {
            QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther));
            if (geteuid() == 0)
                setfsuid(65534); // this thread only, and without root's right to override
        } else if (limit == QLatin1String("descriptors")) {
            for (int fd; (fd = ::dup(0)) >= 0;)
                held.emplace_back(fd);
        }
    };

    const QString path = scratch->filePath(QStringLiteral("archive.wpress"));
    QVERIFY(writeFile(path, archive));
    BackupFile backup(path, QString());
    QVERIFY(backup.open() && backup.hasEndOfFileMarker());
    QStringList errors;
    connect(&backup, &BackupFile::error, [&errors](const QString &message) { errors << message; });
    DirectoryTarget target(root);
    squeeze();
    const WalkOutcome outcome = extractEntries(backup, target, WalkSettings());
    setfsuid(0);
    held.clear();
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(errors, QStringList({cannotCreate(root + "/x.txt", cause),
                                  cannotCreate(root + "/sub/y.txt", cause)}));
    QVERIFY(outcome.reachedEnd);
    QCOMPARE(outcome.skipped.size(), 2);
}

// Entries waiting for the writing thread keep their file open; under a low descriptor limit the
// run holds no more of them than the limit allows, and writes the same files as one thread does.
// Standard output and error go to one pipe, so the messages' place among the progress lines
// counts as well.
void TestOutputSafety::sameFilesUnderALowDescriptorLimit()
{
    Options bzip2;
    bzip2.compression = Compression::Bzip2;
    ArchiveWriter writer(bzip2);
    writer.addMetadata();
    // A large entry slow to decode: the small ones after it wait their turn, each with its file.
    writer.addFile("", "large.bin", QByteArray(48 << 20, 'l'));
    for (const TreeFile &file : siteTree(600, 9))
        writer.addFile(file.prefix, file.name, file.data);
    writer.addFile("", "../outside.txt", "refused");
    const QString source = scratch->filePath(QStringLiteral("site.wpress"));
    QVERIFY(writer.writeTo(source));

    QByteArray firstOutput;
    FileTree firstTree;
    for (const QString &jobs : {QStringLiteral("1"), QStringLiteral("8")}) {
        const QString destination = scratch->filePath(QStringLiteral("dest") + jobs);
        QVERIFY(QDir().mkpath(destination));
        testsupport::ProcessOptions options;
        options.channelMode = QProcess::MergedChannels;
        const testsupport::ProcessResult result = testsupport::runProcess(
            QStringLiteral("/bin/sh"),
            {"-c", "ulimit -n 64 && exec \"$0\" \"$@\"", testsupport::kestruneExecutable(), "-s",
             source, "-d", destination, "--jobs", jobs},
            options);
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.status, 2); // the one refused entry
        const FileTree tree = filesBelow(destination + QStringLiteral("/site"));
        QByteArray output = result.out;
        output.replace(QFile::encodeName(destination), "DEST");
        if (jobs == QLatin1String("1")) {
            firstTree = tree;
            firstOutput = output;
            QCOMPARE(tree.size(), 602);
            QVERIFY2(!output.contains("too many open files"), output.constData());
        } else {
            QVERIFY(tree == firstTree);
            QCOMPARE(output, firstOutput);
        }
    }
}

namespace {
struct PlantRow
{
    const char *what;
    Plant plant;
    const char *at;      // what is planted, below the output folder
    const char *refused; // the entry refused for it; empty: none
    const char *cause;
};

void addPlantRows(const std::vector<PlantRow> &rows)
{
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("cause");
    for (const char *jobs : {"1", "4"})
        for (const PlantRow &row : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1, at %2 jobs").arg(row.what, jobs)))
                << QString(jobs) << row.plant << row.at << row.refused << row.cause;
}

// What the files of the output folder that the run wrote must hold: every entry's content but
// the refused one's.
void expectEntriesBut(const QString &folder, const QVector<QPair<QString, QByteArray>> &entries,
                      const QString &refused)
{
    for (const auto &[path, data] : entries) {
        if (path == refused)
            continue;
        QFile file(folder + '/' + path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(file.readAll(), data);
    }
}
} // namespace

void TestOutputSafety::plantedThingsAreRefusedAndLeftAsTheyAre_data()
{
    addPlantRows({
        {"a hard link to a file outside, where a file goes",
         [](const QString &folder, const QString &outside) {
             QVERIFY(hardLink(outside + "/b.txt", folder + "/x.txt"));
         },
         "x.txt", "x.txt", "a file is in the way"},
        {"a symbolic link to a file outside, where a file goes",
         [](const QString &folder, const QString &outside) {
             QVERIFY(QFile::link(outside + "/b.txt", folder + "/x.txt"));
         },
         "x.txt", "x.txt", "a link is in the way"},
        {"a FIFO where a file goes",
         [](const QString &folder, const QString &) { QVERIFY(makeFifo(folder + "/x.txt")); },
         "x.txt", "x.txt", "a file is in the way"},
        {"a folder where a file goes",
         [](const QString &folder, const QString &) { QVERIFY(QDir().mkdir(folder + "/x.txt")); },
         "x.txt", "x.txt", "a folder is in the way"},
        {"a symbolic link to a folder outside, where a folder goes",
         [](const QString &folder, const QString &outside) {
             QVERIFY(QFile::link(outside + "/sub", folder + "/dir"));
         },
         "dir", "dir/y.txt", "a link is in the way"},
        {"a hard link in a folder planted where a folder goes",
         [](const QString &folder, const QString &outside) {
             QVERIFY(QDir().mkdir(folder + "/dir"));
             QVERIFY(hardLink(outside + "/sub/c.txt", folder + "/dir/y.txt"));
         },
         "dir/y.txt", "dir/y.txt", "a file is in the way"},
        {"an empty folder planted where a folder goes, which is entered",
         [](const QString &folder, const QString &) { QVERIFY(QDir().mkdir(folder + "/dir")); },
         "dir", "", ""},
    });
}

// Someone who can write into the destination plants things in the new output folder before the
// walk reaches them: here while the run waits for its password, so that they are surely there
// first. Nothing is written through them: each is refused with its cause (or, a real folder,
// entered), left as it stands, and the files outside keep their content byte for byte.
void TestOutputSafety::plantedThingsAreRefusedAndLeftAsTheyAre()
{
    QFETCH(QString, jobs);
    QFETCH(Plant, plant);
    QFETCH(QString, at);
    QFETCH(QString, refused);
    QFETCH(QString, cause);

    Options options;
    options.password = QStringLiteral("secret");
    options.compression = Compression::Zlib;
    const QVector<QPair<QString, QByteArray>> entries = {{"a.txt", "first"},
                                                         {"x.txt", "from the archive"},
                                                         {"dir/y.txt", "in a folder"},
                                                         {"after.txt", "after"}};
    ArchiveWriter writer(options);
    writer.addMetadata();
    for (const auto &[path, data] : entries) {
        const QFileInfo place(path);
        writer.addFile(place.path() == "." ? QByteArray() : place.path().toUtf8(),
                       place.fileName().toUtf8(), data);
    }
    const QString source = scratch->filePath(QStringLiteral("site.wpress"));
    QVERIFY(writer.writeTo(source));
    const QString destination = scratch->filePath(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(destination));
    const QString folder = destination + QStringLiteral("/site");

    QPair<quint64, quint64> planted;
    testsupport::ProcessOptions run;
    run.input = "secret\n";
    run.beforeInput = [&] {
        // The folder made, the run waits for the password: the walk has not begun.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder).isDir(), 30000);
        plant(folder, outside());
        planted = identity(folder + '/' + at);
    };
    const testsupport::ProcessResult result = testsupport::runKestrune(
        {"-q", "-s", source, "-d", destination, "--password-stdin", "-j", jobs}, run);
    QVERIFY2(result.finished, qPrintable(result.error));
    QVERIFY(planted.second != 0);

    if (refused.isEmpty()) {
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.status, 0);
    } else {
        // The console puts its own "Error: " before each message of the walk.
        QCOMPARE(result.err, "\nError: " + cannotCreate(folder + '/' + refused, cause).toUtf8() +
                                 "\nError: 1 of 5 files could not be extracted.\n");
        QCOMPARE(result.status, 2);
    }
    expectEntriesBut(folder, entries, refused);
    QCOMPARE(identity(folder + '/' + at), planted);
    QCOMPARE(filesBelow(outside()), FileTree({{"b.txt", "planted b"}, {"sub/c.txt", "planted c"}}));
    QCOMPARE(entriesBelow(outside()), QStringList({"b.txt", "sub/", "sub/c.txt"}));
}

void TestOutputSafety::thingsPlantedMidRunAreRefused_data()
{
    addPlantRows({
        {"a hard link put at a later entry's path",
         [](const QString &folder, const QString &outside) {
             QVERIFY(hardLink(outside + "/b.txt", folder + "/late.txt"));
         },
         "late.txt", "late.txt", "a file is in the way"},
        {"a FIFO put at a later entry's path",
         [](const QString &folder, const QString &) { QVERIFY(makeFifo(folder + "/late.txt")); },
         "late.txt", "late.txt", "a file is in the way"},
        {"a symbolic link to a folder outside put at a later entry's folder",
         [](const QString &folder, const QString &outside) {
             QVERIFY(QFile::link(outside + "/sub", folder + "/later"));
         },
         "later", "later/z.txt", "a link is in the way"},
        {"the run's own file swapped for a hard link before its path comes again",
         [](const QString &folder, const QString &outside) {
             QVERIFY(QFile::remove(folder + "/x.txt"));
             QVERIFY(hardLink(outside + "/b.txt", folder + "/x.txt"));
         },
         "x.txt", "x.txt", "a file is in the way"},
    });
}

// The same during the walk: things planted once the run has written its first files, at paths it
// comes to later, and the run's own file swapped for a link to an outside file before a later
// entry of the same path would replace it.
void TestOutputSafety::thingsPlantedMidRunAreRefused()
{
    QFETCH(QString, jobs);
    QFETCH(Plant, plant);
    QFETCH(QString, at);
    QFETCH(QString, refused);
    QFETCH(QString, cause);

    const QString source = scratch->filePath(QStringLiteral("site.wpress"));
    QVERIFY(ArchiveWriter()
                .addFile("", "x.txt", "the first x")
                .addFile("", "filler.bin", noise(3 << 20, 7))
                .addFile("", "late.txt", "late")
                .addFile("later", "z.txt", "in a later folder")
                .addFile("", "x.txt", "the second x")
                .addFile("", "after.txt", "after")
                .writeTo(source));
    const QString destination = scratch->filePath(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(destination));
    const QString folder = destination + QStringLiteral("/site");

    ExtractionSession::Request request;
    request.source = source;
    request.destination = destination;
    request.jobs = jobs.toInt();
    QPair<quint64, quint64> planted;
    // The first x is created before its content is read; the walk waits here while the planting is
    // done, with the later entries still ahead of it.
    request.afterEachRead = [&] {
        if (planted.second == 0 && QFileInfo::exists(folder + "/x.txt")) {
            plant(folder, outside());
            planted = identity(folder + '/' + at);
        }
    };
    ExtractionSession session(request);
    QStringList errors;
    connect(&session, &ExtractionSession::error,
            [&](const QString &message) { errors << message; });
    const RunOutcome outcome = session.run();
    QVERIFY(planted.second != 0);
    QVERIFY(outcome.walk.reachedEnd);
    // The second x, where it is created, replaces the first, and says so.
    QStringList expected{cannotCreate(folder + '/' + refused, cause)};
    if (refused != "x.txt")
        expected << "Warning: x.txt replaces an earlier entry written to the same file (" + folder +
                        "/x.txt).";
    QCOMPARE(errors, expected);
    QCOMPARE(outcome.walk.skipped.size(), 1);
    QCOMPARE(identity(folder + '/' + at), planted);
    expectEntriesBut(folder,
                     {{"late.txt", "late"},
                      {"later/z.txt", "in a later folder"},
                      {"x.txt", refused == "x.txt" ? QByteArray("planted b") : "the second x"},
                      {"after.txt", "after"}},
                     refused == "x.txt" ? QString() : refused);
    QCOMPARE(filesBelow(outside()), FileTree({{"b.txt", "planted b"}, {"sub/c.txt", "planted c"}}));
    QCOMPARE(entriesBelow(outside()), QStringList({"b.txt", "sub/", "sub/c.txt"}));
}

QTEST_GUILESS_MAIN(TestOutputSafety)
#include "tst_outputsafety.moc"
