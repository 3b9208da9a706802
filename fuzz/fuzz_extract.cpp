// The whole walk of extractAll on an archive written to a file, into a scratch folder that is
// emptied after each input. Every message must be one of the loop's own, a broken walk must end
// with exactly one fatal message, and nothing may appear outside the output folder.
#include "archive/backupfile.h"
#include "archive/outputtarget.h"
#include "archive/rescuewalk.h"
#include "fuzz/fuzzsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>

using fuzzsupport::violated;

namespace {
const QString Password = QStringLiteral("kestrune-fuzz");
QString base;        // holds archive.wpress and work/
QString archivePath; // base/archive.wpress
QString workDir;     // base/work, holds out/ and nothing else
QString outDir;      // base/work/out

const QStringList fatalMessages = {
    QStringLiteral("Unexpected end of backup file archive."),
    QStringLiteral("Failed to read file header. The backup file might be corrupted or truncated."),
};

bool isKnownReason(const QString &reason)
{
    static const QRegularExpression known(QStringLiteral(
        "^(Incomplete chunk header|Invalid chunk size|Unknown compression type|zlib: empty input|"
        "zlib inflateInit2 failed: -?\\d+|zlib inflate failed: -?\\d+ \\(.+\\)|bzip2: empty input|"
        "bzip2 init failed: -?\\d+|bzip2 decompression failed: -?\\d+|Empty encrypted data|"
        "Empty password|Encrypted data too short \\(missing IV\\)|Failed to create cipher context|"
        "Failed to initialize decryption|Decryption update failed|"
        "Decryption finalization failed \\(wrong password\\?\\)|"
        "Content (longer|shorter) than its recorded size|Decoded data too large for memory)$"));
    QString text = reason;
    if (text.startsWith(QLatin1String("Chunk decryption failed: ")))
        text = text.mid(25);
    return known.match(text).hasMatch();
}

bool isPerFileMessage(const QString &message)
{
    static const QRegularExpression createFailed(
        QStringLiteral(
            "^Error: Failed to create output file: .* \\((Permissions\\?|a file is in the "
            "way|a folder is in the way|a link is in the way|name too long|path too "
            "long|no inodes left|too many open files|no such folder)\\)\\. Skipping\\.$|"
            "^Refused to write outside the output folder: .*\\. Skipping\\.$|"
            "^Warning: .* replaces an earlier entry written to the same file \\(.*\\)\\.$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression writeFailed(
        QStringLiteral("^Error: Failed to write to destination file: .* \\(Disk full\\?\\)\\. "
                       "Skipping\\.$"),
        QRegularExpression::DotMatchesEverythingOption);
    if (createFailed.match(message).hasMatch() || writeFailed.match(message).hasMatch())
        return true;
    const QString head = QStringLiteral("Error processing file '");
    const QString tail = QStringLiteral(". Skipping.");
    if (!message.startsWith(head) || !message.endsWith(tail))
        return false;
    // The entry's name may itself hold "': "; one split must leave a known reason.
    const QString inner = message.mid(head.size(), message.size() - head.size() - tail.size());
    for (int at = inner.indexOf(QLatin1String("': ")); at >= 0;
         at = inner.indexOf(QLatin1String("': "), at + 1))
        if (isKnownReason(inner.mid(at + 3)))
            return true;
    return false;
}

bool isFatalMessage(const QString &message)
{
    static const QRegularExpression contentShort(
        QStringLiteral("^Fatal: Failed to read content data for file: .*\\. Archive might be "
                       "truncated\\.$"),
        QRegularExpression::DotMatchesEverythingOption);
    return fatalMessages.contains(message) || contentShort.match(message).hasMatch();
}

struct Run
{
    bool reachedEnd = false;
    QStringList errors;
};

enum class Walk
{
    Extract,
    Test,
    List
};

Run walk(Walk kind, int jobs)
{
    BackupFile archive(archivePath, Password);
    archive.setJobs(jobs);
    if (!archive.open(QIODevice::ReadOnly))
        violated("cannot open the archive");
    Run run;
    QStringList logLines;
    QObject::connect(&archive, &BackupFile::error,
                     [&run](const QString &message) { run.errors.append(message); });
    QObject::connect(&archive, &BackupFile::logMessage,
                     [&logLines](const QString &line) { logLines.append(line); });
    archive.hasEndOfFileMarker();
    // Walk even an archive that fails the check: the loop must cope on its own.
    if (!archive.seek(0))
        violated("cannot rewind the archive");
    switch (kind) {
    case Walk::Extract:
        run.reachedEnd = archive.extractAll(QDir(outDir));
        break;
    case Walk::Test:
        run.reachedEnd = archive.testAll();
        break;
    case Walk::List:
        archive.checkPassword();
        run.reachedEnd = archive.listEntries([](const EntryHeader &) {});
        break;
    }

    static const QRegularExpression stamp(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "));
    if (logLines.size() != run.errors.size())
        violated("log lines and errors do not pair up");
    for (int i = 0; i < run.errors.size(); ++i) {
        const QString &message = run.errors[i];
        const QRegularExpressionMatch m = stamp.match(logLines[i]);
        if (!m.hasMatch() || logLines[i].mid(m.capturedLength()) != message)
            violated("a log line is not the stamped error", logLines[i]);
        const bool last = i == run.errors.size() - 1;
        if (isFatalMessage(message)) {
            if (!last || run.reachedEnd)
                violated("a fatal message did not end the walk", message);
        } else if (!isPerFileMessage(message)) {
            violated("an unknown message", message);
        }
    }
    if (!run.reachedEnd && (run.errors.isEmpty() || !isFatalMessage(run.errors.last())))
        violated("a broken walk ended without its fatal message");
    return run;
}

// The rescue walk over the same archive: it always comes to an end, reports only per-file messages,
// and accounts for damage in ranges that are ordered, disjoint and inside the archive.
RescueAccount rescueWalk(int jobs)
{
    BackupFile archive(archivePath, Password);
    archive.setJobs(jobs);
    if (!archive.open(QIODevice::ReadOnly))
        violated("cannot open the archive");
    QStringList errors;
    QObject::connect(&archive, &BackupFile::error,
                     [&errors](const QString &message) { errors.append(message); });
    if (archive.size() > 0)
        archive.probeOptions();
    archive.seek(0);
    RescueAccount account;
    DirectoryTarget target(outDir);
    const WalkOutcome walked = rescueEntries(archive, &target, account);
    if (!walked.reachedEnd && !walked.diskFull)
        violated("a rescue walk did not come to its end");
    for (const QString &message : errors)
        if (!isPerFileMessage(message))
            violated("a rescue walk reported an unknown message", message);
    qint64 last = 0;
    for (const SkippedRange &range : account.skipped) {
        if (range.begin < last || range.end <= range.begin || range.end > archive.size())
            violated("a skipped range out of order or outside the archive");
        last = range.end;
    }
    if (account.whole + account.partial.size() + account.lost.size() > walked.entries)
        violated("a rescue accounts for more entries than it met");
    return account;
}

// Every file below the output folder with the fingerprint of its content.
QMap<QString, quint64> outputTree()
{
    QMap<QString, quint64> tree;
    QDirIterator it(outDir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isSymLink())
            violated("a link appeared in the output", path);
        QFile file(path);
        quint64 hash = 0;
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            hash = fuzzsupport::fingerprint(file.readAll());
        tree.insert(path.mid(outDir.size()) + (it.fileInfo().isDir() ? "/" : ""), hash);
    }
    return tree;
}

void resetOutput()
{
    QDir(outDir).removeRecursively();
    if (!QDir().mkpath(outDir))
        violated("cannot recreate the output folder");
}

void expectOnly(const QString &folder, const QStringList &allowed)
{
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                       QDir::Hidden | QDir::System);
    for (const QString &entry : entries)
        if (!allowed.contains(entry))
            violated("something was written outside the output folder", folder + u'/' + entry);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::initialise();
    base = fuzzsupport::scratchFolder() + QStringLiteral("/extract");
    archivePath = base + QStringLiteral("/archive.wpress");
    workDir = base + QStringLiteral("/work");
    outDir = workDir + QStringLiteral("/out");
    if (!QDir().mkpath(outDir))
        violated("cannot create the scratch folder");
    // A tiny archive may expand enormously: cap every file written, and let a write past the cap
    // fail with EFBIG rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = 64 << 20;
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(archivePath);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            violated("cannot write the archive");
    }
    const Run extracted = walk(Walk::Extract, 1);
    expectOnly(fuzzsupport::scratchFolder(), {QStringLiteral("extract")});
    expectOnly(base, {QStringLiteral("archive.wpress"), QStringLiteral("work")});
    expectOnly(workDir, {QStringLiteral("out")});
    const QMap<QString, quint64> tree = outputTree();
    resetOutput();

    // Decoding on worker threads must give the same run: messages in archive order, same files.
    const Run threaded = walk(Walk::Extract, 4);
    if (threaded.reachedEnd != extracted.reachedEnd || threaded.errors != extracted.errors)
        violated("four jobs report otherwise than one",
                 extracted.errors.join(u'|') + QStringLiteral(" <> ") + threaded.errors.join(u'|'));
    expectOnly(workDir, {QStringLiteral("out")});
    if (outputTree() != tree)
        violated("four jobs write other files than one");
    resetOutput();

    // Rescue: the same at one and four jobs; where it finds no damage, the files of the extraction.
    const RescueAccount rescued = rescueWalk(1);
    const QMap<QString, quint64> rescuedTree = outputTree();
    expectOnly(workDir, {QStringLiteral("out")});
    resetOutput();
    const RescueAccount rescuedThreaded = rescueWalk(4);
    if (outputTree() != rescuedTree ||
        rescueAccountText(rescuedThreaded, false) != rescueAccountText(rescued, false))
        violated("a rescue at four jobs differs from one at one");
    resetOutput();
    if (extracted.reachedEnd && !rescued.damaged() && rescuedTree != tree)
        violated("a rescue of a clean archive differs from its extraction");

    const Run tested = walk(Walk::Test, 1);
    if (tested.reachedEnd != extracted.reachedEnd ||
        (!tested.reachedEnd && tested.errors.last() != extracted.errors.last()))
        violated("testAll and extractAll end differently");
    const Run listed = walk(Walk::List, 1);
    if (listed.reachedEnd && !extracted.reachedEnd)
        violated("listEntries reached the end of a broken archive");
    return 0;
}
