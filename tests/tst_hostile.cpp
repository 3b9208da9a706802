// Hostile and broken archives: paths that try to leave the output folder, odd names, malformed
// size fields, truncation, broken chunk framing, streams and ciphertexts. Each must end with the
// loop's own messages, and nothing may be written outside the output folder, whether entries are
// decoded on the reading thread or on four. A damage test then flips bytes of valid archives at
// random and asks for the same.

#include "archive/output/filedescriptor.h"
#include "archive/output/outputfolder.h"
#include "archive/read/backupfile.h"
#include "tests/support/archivewriter.h"
#include "tests/support/walks.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace testwriter;

// Relative path of each file below the output folder, and its content.
using FileTree = QMap<QString, QByteArray>;
// Lets a FileTree travel through the test tables as a QVariant. The alias is needed here too: the
// comma in QMap<QString, QByteArray> would split the macro's argument in two.
Q_DECLARE_METATYPE(FileTree)

namespace {
// Used on both sides: encrypted() writes with it and extract() opens each archive with it, plain
// ones included.
const QString Password = QStringLiteral("secret");
// 16 bytes, fixed so that the rows which cut or flip a ciphertext start from the same bytes in
// every run.
const QByteArray FixedIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// Stands for the output folder's path in expected messages.
const QString Out = QStringLiteral("%OUT%");

// The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside a path would stay
// as it is. The path is the one on disk and so usually starts with Out.
QString createFailed(const QString &path, const QString &cause)
{
    return QStringLiteral("Error: Failed to create output file: %1 (%2). Skipping.")
        .arg(path, cause);
}

// Takes the path as the archive stores it, prefix and name joined by a slash and not tidied:
// prefix "../" and name "evil.txt" give "..//evil.txt".
QString refused(const QString &storedPath)
{
    return QStringLiteral("Refused to write outside the output folder: %1. Skipping.")
        .arg(storedPath);
}

// The first path is the stored one of the later entry, after cutting and trimming; the second is
// the file on disk, starting with Out.
QString replaces(const QString &storedPath, const QString &outputPath)
{
    return QStringLiteral("Warning: %1 replaces an earlier entry written to the same file (%2).")
        .arg(storedPath, outputPath);
}

QString processingFailed(const QString &name, const QString &reason)
{
    return QStringLiteral("Error processing file '%1': %2. Skipping.").arg(name, reason);
}

// Names the entry without its prefix: the row with "huge.bin" below "big/folder" expects just
// "huge.bin".
QString contentShort(const QString &name)
{
    return QStringLiteral("Fatal: Failed to read content data for file: %1. Archive might be "
                          "truncated.")
        .arg(name);
}

// One message for two causes: a header cut short and a size field that does not convert.
const QString HeaderFailed =
    QStringLiteral("Failed to read file header. The backup file might be corrupted or truncated.");

Options compressed(Compression compression)
{
    Options options;
    options.compression = compression;
    return options;
}

// Without an argument the content is encrypted as one buffer; with a compression the rows below
// encrypt inside each chunk instead.
Options encrypted(Compression compression = Compression::None)
{
    Options options = compressed(compression);
    options.password = Password;
    return options;
}

// A writer whose archive starts with the metadata file for its options (none for a plain one).
ArchiveWriter archiveFor(const Options &options)
{
    ArchiveWriter writer(options);
    if (options.compression != Compression::None || !options.password.isEmpty())
        writer.addMetadata();
    return writer;
}

// A header built byte by byte, so that no field needs a zero byte.
QByteArray rawHeader(const QByteArray &name, const QByteArray &size, const QByteArray &unused,
                     const QByteArray &prefix)
{
    // The widths add up to 255 + 14 + 12 + 4096 = 4377 bytes, the whole header. A field of another
    // length would shift those after it, and Q_ASSERT catches that in debug builds only.
    Q_ASSERT(name.size() == 255 && size.size() == 14 && unused.size() == 12 &&
             prefix.size() == 4096);
    return name + size + unused + prefix;
}

// A prefix of exactly 4096 bytes, folders of 100 characters: longer than any path may be.
QByteArray overlongPrefix()
{
    QByteArray prefix;
    // Each round adds 101 bytes, so size / 101 counts the folders so far and picks the next
    // letter, starting again at "a" after "z". 40 full rounds make 4040 bytes; the 41st is cut to
    // 56, so the prefix ends in a letter and not in a slash.
    while (prefix.size() < 4096)
        prefix += QByteArray(100, char('a' + prefix.size() / 101 % 26)) + '/';
    return prefix.left(4096);
}

// Everything below folder, as relative paths; files with their content, folders with a "/".
FileTree treeBelow(const QString &folder)
{
    FileTree tree;
    // Hidden and System bring in dot files and links that lead nowhere, which would otherwise
    // escape the comparison. Without FollowSymlinks the iterator does not walk into linked
    // folders.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        // isDir() looks through a link, so a link to a folder needs the second test to be listed
        // as a file, without the slash.
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            tree.insert(relative + u'/', QByteArray());
            continue;
        }
        QFile file(path);
        // A file that cannot be opened stays in the tree with a telling content, so that the
        // comparison fails on it instead of missing it.
        tree.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>");
    }
    return tree;
}

// Drops the keys ending in "/", for rows that judge files but not the folders left behind by a
// refused or failed entry.
FileTree filesOnly(const FileTree &tree)
{
    FileTree files;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        if (!it.key().endsWith(u'/'))
            files.insert(it.key(), it.value());
    return files;
}
} // namespace

// Builds archives in memory, extracts them through extract() and compares three things: the
// messages, whether the walk reached the end, and the tree on disk. The output folder lies one
// level down, in root, which lies in scratch; a file that climbs one or two levels therefore lands
// where expectNothingOutsideTheOutputFolder() looks. The paths are set once in initTestCase(),
// while the folders are made anew for each extraction, so a tree must be read before the next
// extract().
class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void hostileArchiveEndsWithItsMessages_data();
    void hostileArchiveEndsWithItsMessages();

    void aNameThatClimbsOutOfItsFolderStillMakesTheFolder_data();
    void aNameThatClimbsOutOfItsFolderStillMakesTheFolder();

    void damagedArchivesNeverWriteOutsideTheOutputFolder_data();
    void damagedArchivesNeverWriteOutsideTheOutputFolder();

private:
    // What a walk reports. Messages stay in the order they came, and the tests compare that order
    // too.
    struct Result
    {
        bool reachedEnd = false;
        QStringList errors;
    };
    // Extracts the archive into root/out as the command line would, collecting the messages.
    Result extract(const QByteArray &archive, int jobs = 1);
    void expectNothingOutsideTheOutputFolder();

    QTemporaryDir scratch;
    QString root;   // holds the output folder and nothing else
    QString outDir; // root/out
    QString archivePath;
};

// Only works out the paths. The folders themselves are made by extract(), which needs these to be
// set.
void TestHostile::initTestCase()
{
    QVERIFY(scratch.isValid());
    root = scratch.filePath(QStringLiteral("root"));
    outDir = root + QStringLiteral("/out");
    archivePath = scratch.filePath(QStringLiteral("archive.wpress"));
}

// Runs after each test row, called by Qt Test, and also from extract() before each extraction. The
// first time there is no root yet: the open fails, the emptying is skipped and rmdir() has nothing
// to do.
void TestHostile::cleanup()
{
    // Qt cannot remove names that are no text in the locale: emptied by descriptor.
    const FileDescriptor folder(
        ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen())
        removeContents(folder.get());
    // rmdir() removes an empty folder only, so the contents have to go first.
    QDir().rmdir(root);
}

// Ends the program with qFatal() when the set-up fails, since QVERIFY returns without a value and
// cannot be used in a function that returns one.
TestHostile::Result TestHostile::extract(const QByteArray &archive, int jobs)
{
    Result result;
    QFile file(archivePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size())
        qFatal("cannot write the test archive");
    // Flushes what QFile still buffers; BackupFile opens the same path below and has to find the
    // whole archive.
    file.close();
    cleanup(); // each run in a new output folder
    if (!QDir().mkpath(outDir))
        qFatal("cannot create the output folder");

    BackupFile backup(archivePath, Password);
    if (!backup.open())
        qFatal("cannot open the test archive");
    // Connected before the first read, so that messages from the marker check would be collected
    // as well. The lambda holds a reference to result, which is declared before backup and so
    // outlives it.
    connect(&backup, &BackupFile::error,
            [&result](const QString &message) { result.errors.append(message); });
    // The check may fail (a cut archive): the loop must cope on its own, from the start.
    backup.hasEndOfFileMarker();
    // The check reads elsewhere in the file, and the walk has to begin at the first header.
    backup.seek(0);
    result.reachedEnd = extractAll(backup, QDir(outDir), walkOn(jobs));
    return result;
}

// Compares names at the two levels above the output folder's contents: a sibling such as "out2"
// shows in the first list, a file two levels up in the second. A failing QCOMPARE returns from
// this function only; the caller goes on, but the test is marked as failed.
void TestHostile::expectNothingOutsideTheOutputFolder()
{
    QCOMPARE(
        QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList{QStringLiteral("out")});
    QCOMPARE(QDir(scratch.path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList({QStringLiteral("archive.wpress"), QStringLiteral("root")}));
}

// Each row gives an archive, whether the walk should reach its end, the messages in order and the
// files left behind. Folders are not part of the last column.
void TestHostile::hostileArchiveEndsWithItsMessages_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<bool>("reachedEnd");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<FileTree>("files");

    // Most rows end with a good entry, to show that the walk goes on after the bad one.
    const QByteArray after = "still here";
    const FileTree onlyAfter{{QStringLiteral("after.txt"), after}};
    // An entry under test, then a good one. If the content of the first were not skipped by
    // exactly its 7 bytes, the header of after.txt would be read from the wrong place.
    auto plain = [&](const QByteArray &prefix, const QByteArray &name) {
        return ArchiveWriter()
            .addStored(prefix, name, "payload")
            .addStored("", "after.txt", after)
            .bytes();
    };

    // Paths that leave the output folder: refused with the stored path, nothing created.
    QTest::newRow("a name climbing out with ../ is refused")
        << plain("", "../evil.txt") << true << QStringList{refused("../evil.txt")} << onlyAfter;
    QTest::newRow("a prefix climbing out with ../ is refused")
        << plain("../", "evil.txt") << true << QStringList{refused("..//evil.txt")} << onlyAfter;
    // One step into a, two steps up: the path ends at x beside the output folder, although it
    // starts with an ordinary folder.
    QTest::newRow("a prefix a/../../x that climbs out through a folder is refused")
        << plain("a/../../x", "evil.txt") << true << QStringList{refused("a/../../x/evil.txt")}
        << onlyAfter;
    // Comparing plain text would take ".../out2/x" as lying below ".../out"; the comparison has to
    // stop at a slash.
    QTest::newRow("a sibling ../out2/x that shares the folder's name as a prefix is refused")
        << plain("../out2/x", "evil.txt") << true << QStringList{refused("../out2/x/evil.txt")}
        << onlyAfter;
    QTest::newRow("a name .. at the top level is refused")
        << plain("", "..") << true << QStringList{refused("..")} << onlyAfter;
    // The prefix comes to a/c, and the name's ".." leads from there to a/d.txt, still inside.
    QTest::newRow("a prefix and name that only climb within the folder are accepted")
        << plain("a/b/../c", "../d.txt") << true << QStringList()
        << FileTree{{"a/d.txt", "payload"}, {"after.txt", after}};
    // The leading slash carries no meaning: the path is appended to the output folder like a
    // relative one.
    QTest::newRow("an absolute prefix is taken below the output folder")
        << plain("/etc/kestrune-hostile", "passwd") << true << QStringList()
        << FileTree{{"etc/kestrune-hostile/passwd", "payload"}, {"after.txt", after}};

    // Names that are no file name: the open fails on a folder, the walk goes on.
    const QString InTheWay = QStringLiteral("a folder is in the way");
    QTest::newRow("an empty name names the folder itself")
        << plain("", "") << true << QStringList{createFailed(Out + "/", InTheWay)} << onlyAfter;
    QTest::newRow("an empty name below a prefix names the prefix's folder")
        << plain("sub", "") << true << QStringList{createFailed(Out + "/sub/", InTheWay)}
        << onlyAfter;
    QTest::newRow("a name . names the folder itself")
        << plain("", ".") << true << QStringList{createFailed(Out + "/.", InTheWay)} << onlyAfter;
    QTest::newRow("a name .. below a prefix names the output folder")
        << plain("sub", "..") << true << QStringList{createFailed(Out + "/sub/..", InTheWay)}
        << onlyAfter;
    QTest::newRow("a name with a newline is written as it is")
        << plain("", "two\nlines.txt") << true << QStringList()
        << FileTree{{"two\nlines.txt", "payload"}, {"after.txt", after}};
    // The second entry promises 99 bytes and the archive stops after its header, so the row also
    // shows a name with control characters inside a message.
    QTest::newRow("a name with an escape sequence is written and reported as it is")
        << ArchiveWriter()
               .addStored("", "\x1b[2J\x1b[31mred.txt", "payload")
               .addRaw(entryHeader("\x1b]0;title\x07.txt", 99, ""))
               .bytes(false)
        << false << QStringList{contentShort("\x1b]0;title\x07.txt")}
        << FileTree{{"\x1b[2J\x1b[31mred.txt", "payload"}};
    // Both fields are full, so only their widths separate them. The size field says 7, the length
    // of "payload", which still has to be skipped to reach after.txt.
    QTest::newRow("a 255-byte name below a 4096-byte prefix, no zero byte, is a clean refusal")
        << ArchiveWriter()
               .addRaw(rawHeader(QByteArray(255, 'n'), "00000000000007", QByteArray(12, ' '),
                                 overlongPrefix()))
               .addRaw("payload")
               .addStored("", "after.txt", after)
               .bytes()
        << true
        << QStringList{createFailed(Out + "/" + overlongPrefix() + "/" + QByteArray(255, 'n'),
                                    QStringLiteral("path too long"))}
        << onlyAfter;

    // Names that are one once cut at a zero byte or trimmed: the later replaces the earlier, and
    // says so as another spelling of the same path does.
    auto twins = [&](const QByteArray &prefix, const QByteArray &name, const QByteArray &twin) {
        return ArchiveWriter()
            .addStored(prefix, name, "first")
            .addStored(prefix, twin, "second")
            .addStored("", "after.txt", after)
            .bytes();
    };
    const FileTree secondAndAfter{{"a.txt", "second"}, {"after.txt", after}};
    QTest::newRow("a name cut at a zero byte replaces its twin, and says so")
        << twins("", "a.txt", QByteArray("a.txt\0.bak", 10)) << true
        << QStringList{replaces("a.txt", Out + "/a.txt")} << secondAndAfter;
    QTest::newRow("a name with trailing spaces replaces its twin, and says so")
        << twins("", "a.txt", "a.txt   ") << true << QStringList{replaces("a.txt", Out + "/a.txt")}
        << secondAndAfter;
    QTest::newRow("an exact duplicate replaces the first, and says so")
        << twins("", "a.txt", "a.txt") << true << QStringList{replaces("a.txt", Out + "/a.txt")}
        << secondAndAfter;
    // Three spellings of sub/a.txt give two warnings, one for each entry after the first, and both
    // show the path as cut and trimmed. The last content stays.
    QTest::newRow("a prefix cut at a zero byte and trimmed replaces its twin, and says so")
        << ArchiveWriter()
               .addStored("sub", "a.txt", "first")
               .addStored(QByteArray("sub\0old", 7), "a.txt", "second")
               .addStored("sub \t", "a.txt", "third")
               .addStored("", "after.txt", after)
               .bytes()
        << true
        << QStringList{replaces("sub/a.txt", Out + "/sub/a.txt"),
                       replaces("sub/a.txt", Out + "/sub/a.txt")}
        << FileTree{{"sub/a.txt", "third"}, {"after.txt", after}};

    // Size fields, converted as base-10 integers of 0 or more.
    auto sized = [&](const QByteArray &sizeField) {
        // "hello" is 5 bytes long, so after.txt is found only if the field is read as 5.
        return ArchiveWriter()
            .addStored("", "before.txt", "first")
            .addRaw(entryHeader("odd.txt", sizeField, ""))
            .addRaw("hello")
            .addStored("", "after.txt", after)
            .bytes();
    };
    // Without a usable size the start of the next header is unknown, so the walk ends there:
    // before.txt stays and after.txt is not reached.
    const FileTree onlyBefore{{QStringLiteral("before.txt"), "first"}};
    // A leading plus sign is part of what a base-10 conversion accepts.
    QTest::newRow("a size +5 is read as 5")
        << sized("+5") << true << QStringList()
        << FileTree{{"before.txt", "first"}, {"odd.txt", "hello"}, {"after.txt", after}};
    QTest::newRow("a size 0x10 is no base-10 number")
        << sized("0x10") << false << QStringList{HeaderFailed} << onlyBefore;
    QTest::newRow("a size 1e3 is no integer")
        << sized("1e3") << false << QStringList{HeaderFailed} << onlyBefore;
    // Minus the length of a header: added to the position after it, this size would lead back to
    // the start of the same header.
    QTest::newRow("a size -4377 is negative")
        << sized("-4377") << false << QStringList{HeaderFailed} << onlyBefore;
    QTest::newRow("a size of only blanks is empty")
        << sized("              ") << false << QStringList{HeaderFailed} << onlyBefore;
    // The number itself is valid, so it is the content that fails and not the header. The expected
    // files hold no huge.bin, not even an empty one.
    QTest::newRow("a size of fourteen nines runs past the archive")
        << ArchiveWriter()
               .addStored("", "before.txt", "first")
               .addRaw(entryHeader("huge.bin", "99999999999999", "big/folder"))
               .addRaw("hello")
               .bytes()
        << false << QStringList{contentShort("huge.bin")} << onlyBefore;
    // 1000 of the header's 4377 bytes: the name and size fields are complete, but the header still
    // counts as unreadable.
    QTest::newRow("a header cut off inside the archive")
        << ArchiveWriter()
               .addStored("", "before.txt", "first")
               .addRaw(entryHeader("cut.txt", 5, "").left(1000))
               .bytes(false)
        << false << QStringList{HeaderFailed} << onlyBefore;
    // bytes(false) ends the archive without its closing part. Stopping between two entries has a
    // message of its own, unlike stopping inside a header.
    QTest::newRow("an archive that stops right after an entry")
        << ArchiveWriter().addStored("", "before.txt", "first").bytes(false) << false
        << QStringList{QStringLiteral("Unexpected end of backup file archive.")} << onlyBefore;

    // Chunk framing and streams of compressed archives: the entry is left empty and skipped.
    auto zlibEntry = [&](const QByteArray &stored) {
        // addStored() takes the bytes as they are, framing included, so the row decides what is
        // broken; addFile() makes the good entry in the archive's own compression.
        return archiveFor(compressed(Compression::Zlib))
            .addStored("", "bad.txt", stored)
            .addFile("", "after.txt", after)
            .bytes();
    };
    auto bzip2Entry = [&](const QByteArray &stored) {
        return archiveFor(compressed(Compression::Bzip2))
            .addStored("", "bad.txt", stored)
            .addFile("", "after.txt", after)
            .bytes();
    };
    // The metadata file is extracted as stored, like any other entry.
    auto withMetadata = [](const Options &options, FileTree tree) {
        tree.insert(QStringLiteral("package.json"), packageJson(options));
        return tree;
    };
    // bad.txt is expected to exist with no content: a failed entry leaves an empty file, not a
    // missing or half-written one.
    const FileTree emptyBad =
        withMetadata(compressed(Compression::Zlib), {{"bad.txt", ""}, {"after.txt", after}});
    const FileTree emptyBadBzip2 =
        withMetadata(compressed(Compression::Bzip2), {{"bad.txt", ""}, {"after.txt", after}});
    const QByteArray text = QByteArray("Kestrune hostile archive test line.\n").repeated(50);
    // For zlib, 31 is the largest window, 15, plus 16, which asks for a gzip header and trailer
    // instead of the zlib ones.
    const QByteArray gzip = zlibStream(text, 31);
    const QByteArray bzip2 = bzip2Stream(text);
    // The length before each chunk takes four bytes. The stream behind it is intact, so it is the
    // zero alone that fails.
    QTest::newRow("a chunk length 0")
        << zlibEntry(QByteArray(4, '\0') + zlibStream(text)) << true
        << QStringList{processingFailed("bad.txt", "Invalid chunk size")} << emptyBad;
    // Read as unsigned this is nearly 4 GiB, as signed -1; either way it is no length that this
    // entry can hold.
    QTest::newRow("a chunk length 0xFFFFFFFF")
        << zlibEntry(QByteArray(4, '\xff') + zlibStream(text)) << true
        << QStringList{processingFailed("bad.txt", "Invalid chunk size")} << emptyBad;
    // 40 bytes are the length and 36 bytes of stream, while the length still counts the whole
    // stream.
    QTest::newRow("a chunk length past the content")
        << zlibEntry(chunk(zlibStream(text)).left(40)) << true
        << QStringList{processingFailed("bad.txt", "Invalid chunk size")} << emptyBad;
    // The first chunk is valid, yet bad.txt ends up empty: what was already decoded is dropped
    // when a later part fails. Three bytes are one too few for a length.
    QTest::newRow("three stray bytes after the last chunk")
        << zlibEntry(chunk(zlibStream(text)) + "xyz") << true
        << QStringList{processingFailed("bad.txt", "Incomplete chunk header")} << emptyBad;
    // A gzip trailer is 8 bytes, a checksum and a length. The message speaks of the header
    // although the cut is at the end; -3 is Z_DATA_ERROR.
    QTest::newRow("a gzip stream without its trailer")
        << zlibEntry(chunk(gzip.left(gzip.size() - 8))) << true
        << QStringList{processingFailed("bad.txt",
                                        "zlib inflate failed: -3 (incorrect header check)")}
        << emptyBad;
    // -5 is Z_BUF_ERROR, zlib's answer when it can get no further with the input it has. It sets
    // no text for it here, hence "no message".
    QTest::newRow("a zlib stream cut short")
        << zlibEntry(chunk(zlibStream(text).left(30))) << true
        << QStringList{processingFailed("bad.txt", "zlib inflate failed: -5 (no message)")}
        << emptyBad;
    // -7 is BZ_UNEXPECTED_EOF: the input ran out before the stream's end.
    QTest::newRow("a truncated bzip2 stream")
        << bzip2Entry(chunk(bzip2.left(bzip2.size() / 2))) << true
        << QStringList{processingFailed("bad.txt", "bzip2 decompression failed: -7")}
        << emptyBadBzip2;
    const QString afterTheStream = QStringLiteral("unexpected data after the compressed stream");
    QTest::newRow("junk after a zlib stream inside its chunk")
        << zlibEntry(chunk(zlibStream(text) + "junk after the stream")) << true
        << QStringList{processingFailed("bad.txt", afterTheStream)} << emptyBad;
    QTest::newRow("junk after a bzip2 stream inside its chunk")
        << bzip2Entry(chunk(bzip2 + "junk after the stream")) << true
        << QStringList{processingFailed("bad.txt", afterTheStream)} << emptyBadBzip2;

    // Ciphertexts of encrypted archives.
    auto encryptedEntry = [&](const Options &options, const QByteArray &stored) {
        return archiveFor(options)
            .addStored("", "secret.txt", stored)
            .addFile("", "after.txt", after)
            .bytes();
    };
    const FileTree emptySecret =
        withMetadata(encrypted(), {{"secret.txt", ""}, {"after.txt", after}});
    const FileTree emptySecretZlib =
        withMetadata(encrypted(Compression::Zlib), {{"secret.txt", ""}, {"after.txt", after}});
    const QString finalisation = QStringLiteral("Decryption finalization failed (wrong password?)");
    // Changing the last byte garbles the block that holds the padding. A garbled block could by
    // chance end in valid padding, so the fixed IV matters: the outcome is the same in every run.
    QByteArray flipped = encryptBuffer(text, Password, FixedIv);
    flipped[flipped.size() - 1] = char(flipped.back() ^ 0x01);
    // Nothing follows the IV, so there is no block to take the padding from and the final step
    // fails.
    QTest::newRow("an IV-only buffer")
        << encryptedEntry(encrypted(), FixedIv) << true
        << QStringList{processingFailed("secret.txt", finalisation)} << emptySecret;
    QTest::newRow("a buffer shorter than its IV")
        << encryptedEntry(encrypted(), FixedIv.left(10)) << true
        << QStringList{processingFailed("secret.txt", "Encrypted data too short (missing IV)")}
        << emptySecret;
    // After the 16 bytes of IV come 40 bytes, two and a half blocks.
    QTest::newRow("a ciphertext that is not a multiple of 16")
        << encryptedEntry(encrypted(), encryptBuffer(text, Password, FixedIv).left(16 + 40)) << true
        << QStringList{processingFailed("secret.txt", finalisation)} << emptySecret;
    QTest::newRow("a flipped last byte spoils the padding")
        << encryptedEntry(encrypted(), flipped) << true
        << QStringList{processingFailed("secret.txt", finalisation)} << emptySecret;
    // In a compressed archive each chunk has its own IV and is decrypted on its own, so the same
    // failure is reported with the chunk's wording in front.
    QTest::newRow("an IV-only chunk of a compressed archive")
        << encryptedEntry(encrypted(Compression::Zlib), chunk(FixedIv)) << true
        << QStringList{processingFailed("secret.txt", "Chunk decryption failed: " + finalisation)}
        << emptySecretZlib;
    // Encrypting nothing still gives a block of padding. Decryption succeeds with zero bytes, and
    // it is the decompression that refuses them.
    QTest::newRow("a chunk that decrypts to nothing")
        << encryptedEntry(encrypted(Compression::Zlib), chunk(encryptBuffer("", Password, FixedIv)))
        << true << QStringList{processingFailed("secret.txt", "zlib: empty input")}
        << emptySecretZlib;
}

void TestHostile::hostileArchiveEndsWithItsMessages()
{
    QFETCH(QByteArray, archive);
    QFETCH(bool, reachedEnd);
    QFETCH(QStringList, errors);
    QFETCH(FileTree, files);

    // Puts the real folder in place of %OUT%. Refusals hold only the stored path and stay as they
    // are.
    errors.replaceInStrings(Out, outDir);
    // Decoding on worker threads changes nothing of what is written or said.
    for (const int jobs : {1, 4}) {
        const Result result = extract(archive, jobs);
        QCOMPARE(result.errors, errors);
        QCOMPARE(result.reachedEnd, reachedEnd);
        // Folders are left out: a row such as the empty name below "sub" may leave one, which is
        // not its subject.
        QCOMPARE(filesOnly(treeBelow(outDir)), files);
        expectNothingOutsideTheOutputFolder();
    }
}

// Here the folders count, so the expected trees list them with their slash.
void TestHostile::aNameThatClimbsOutOfItsFolderStillMakesTheFolder_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<FileTree>("tree"); // folders end with "/"

    QTest::newRow("back to the top")
        << QByteArray("p") << QByteArray("../x.txt") << FileTree{{"p/", ""}, {"x.txt", "payload"}};
    // q/r/../../y.txt comes to y.txt. Of the folders on the way only the prefix q is expected; r
    // belongs to the name and is not made.
    QTest::newRow("through a folder of the name") << QByteArray("q") << QByteArray("r/../../y.txt")
                                                  << FileTree{{"q/", ""}, {"y.txt", "payload"}};
    // a/b is missing from the tree: the prefix is reduced to a/c before its folders are made.
    QTest::newRow("within a folder that is made anyway")
        << QByteArray("a/b/../c") << QByteArray("../d.txt")
        << FileTree{{"a/", ""}, {"a/c/", ""}, {"a/d.txt", "payload"}};
}

// The entry's folder is made as for any entry, also where the name's own ".." leads the file out
// of it to a folder that is there already.
void TestHostile::aNameThatClimbsOutOfItsFolderStillMakesTheFolder()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, name);
    QFETCH(FileTree, tree);
    tree.insert("after.txt", "still here");
    const QByteArray archive = ArchiveWriter()
                                   .addStored(prefix, name, "payload")
                                   .addStored("", "after.txt", "still here")
                                   .bytes();
    for (const int jobs : {1, 4}) {
        const Result result = extract(archive, jobs);
        QCOMPARE(result.errors, QStringList());
        QVERIFY(result.reachedEnd);
        // Compares the whole tree, since an extra folder would be as wrong as a missing one.
        QCOMPARE(treeBelow(outDir), tree);
        expectNothingOutsideTheOutputFolder();
    }
}

void TestHostile::damagedArchivesNeverWriteOutsideTheOutputFolder_data()
{
    QTest::addColumn<QByteArray>("archive");

    const QVector<TreeFile> tree = siteTree(6, 7);
    const struct
    {
        const char *name;
        Options options;
    } kinds[] = {
        {"plain", Options()},
        {"zlib", compressed(Compression::Zlib)},
        {"gzip", compressed(Compression::Gzip)},
        {"bzip2", compressed(Compression::Bzip2)},
        {"encrypted", encrypted()},
        {"encrypted and zlib", encrypted(Compression::Zlib)},
    };
    for (const auto &kind : kinds) {
        Options options = kind.options;
        // Files are cut to 3000 bytes below, so a long one takes two chunks, 2048 and 952 bytes,
        // and the damage can also hit the framing between them.
        options.chunkSize = 2048;
        ArchiveWriter writer = archiveFor(options);
        // Small files keep each variant quick; the tree gives real folders and names.
        for (const TreeFile &file : tree)
            writer.addFile(file.prefix, file.name, file.data.left(3000));
        // Gives even a variant whose damage misses this entry a path that must be refused.
        writer.addFile("../escape", "x.txt", "refused even undamaged");
        QTest::newRow(kind.name) << writer.bytes();
    }
}

void TestHostile::damagedArchivesNeverWriteOutsideTheOutputFolder()
{
    QFETCH(QByteArray, archive);

    // A fixed seed gives the same damage in every run, so a failing variant can be repeated.
    QRandomGenerator random(20241220);
    for (int variant = 0; variant < 60; ++variant) {
        QByteArray damaged = archive;
        // One byte in a hundred, and at least one for an archive under 100 bytes. The same place
        // may be drawn twice.
        const int flips = qMax(1, damaged.size() / 100);
        for (int i = 0; i < flips; ++i) {
            const int at = random.bounded(damaged.size());
            // The mask runs from 1 to 255; a mask of 0 would leave the byte as it was.
            damaged[at] = char(damaged[at] ^ (1 + random.bounded(255)));
        }
        const Result result = extract(damaged);
        for (const QString &message : result.errors)
            QVERIFY2(!message.isEmpty(), qPrintable(QString::number(variant)));
        // The damage is random, so no exact messages can be expected; what is asked is that a walk
        // which stops early has given a reason.
        if (!result.reachedEnd)
            QVERIFY2(!result.errors.isEmpty(), "a broken walk must say why");
        expectNothingOutsideTheOutputFolder();
        // Read now, because the next extract() empties the folder.
        const FileTree tree = treeBelow(outDir);

        // The run on one thread is the measure for the run on four: same messages in the same
        // order, same end, same tree.
        const Result threaded = extract(damaged, 4);
        QCOMPARE(threaded.errors, result.errors);
        QCOMPARE(threaded.reachedEnd, result.reachedEnd);
        QCOMPARE(treeBelow(outDir), tree);
        expectNothingOutsideTheOutputFolder();
    }
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
