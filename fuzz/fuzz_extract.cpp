// The walks of an extraction on an archive written to a file: extraction at one and four jobs,
// rescue, test and list. Every message must be one of the walk's own, a broken walk must end with
// exactly one fatal message, and no output may be placed outside the output folder. The outputs
// are kept in memory (MemoryTarget), which checks every place against the output folder; for one
// input in DiskShare, decided by the input's fingerprint (the same on every machine), one of the
// walks also runs on disk, into a scratch folder that is emptied after it, and must leave there
// what it left in memory and nothing outside it.
#include "archive/output/directorytarget.h"
#include "archive/output/filedescriptor.h"
#include "archive/output/outputtarget.h"
#include "archive/read/backupfile.h"
#include "archive/read/passwordcheck.h"
#include "archive/rescue/rescuewalk.h"
#include "archive/run/extraction.h"
#include "fuzz/foldertree.h"
#include "fuzz/fuzzsupport.h"
#include "fuzz/memorytarget.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

using fuzzsupport::violated;

namespace {
const QString Password = QStringLiteral("kestrune-fuzz");
// A tiny archive may expand enormously: every file written is capped, on disk by RLIMIT_FSIZE.
constexpr qint64 MaxFileSize = 64 << 20;
constexpr quint64 DiskShare = 16;
// One input in FourJobsShare also runs the extraction at four jobs: its five threads, started and
// joined under the sanitizer, cost six times a walk at one job.
constexpr quint64 FourJobsShare = 16;
// Below 512 KiB the sanitizer clears a stack's shadow (an eighth of it) with memset when a thread
// starts and ends; from 512 KiB on it maps the shadow afresh, which costs two system calls and a
// page fault per shadow page on every start. The decoders' frames (64 KiB of buffer at most) fit
// many times.
constexpr std::size_t ThreadStackSize = 384 << 10;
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
        "Content (longer|shorter) than its recorded size|Decoded data too large for memory|"
        "unexpected data after the compressed stream)$"));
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
    int entries = 0; // of an extraction walk
    QStringList errors;
};

enum class Walk
{
    Extract,
    Test,
    List
};

// Collects the messages of one walk and checks them once it is over.
class Messages
{
public:
    explicit Messages(BackupFile &archive)
    {
        QObject::connect(&archive, &BackupFile::error,
                         [this](const QString &message) { run.errors.append(message); });
        QObject::connect(&archive, &BackupFile::logMessage,
                         [this](const QString &line) { logLines.append(line); });
    }

    Run finish(bool reachedEnd, int entries = 0)
    {
        run.reachedEnd = reachedEnd;
        run.entries = entries;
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

private:
    Run run;
    QStringList logLines;
};

// The archive's options, read once per input as an extraction session reads them once per run.
ArchiveOptions options;

// The extraction walk writes into target; test and list walks write nothing. Each walk has an
// archive of its own, opened afresh and given the options, as a session's walk is; the first one
// (probing) reads them first, as a session reads them on the archive it then walks.
Run walk(Walk kind, int jobs, OutputTarget *target = nullptr, bool probing = false)
{
    BackupFile archive(archivePath, Password);
    if (!archive.open())
        violated("cannot open the archive");
    WalkSettings settings;
    settings.jobs = jobs;
    if (probing) {
        // Walk even an archive that fails the check of its end: the loops must cope on their own.
        if (archive.size() > 0)
            archive.probeOptions();
        options = archive.options();
        if (!archive.endsWithEndOfFileMarker() && !archive.seek(0))
            violated("cannot go back to the start of the archive");
    } else {
        archive.setOptions(options);
    }
    Messages messages(archive);
    WalkOutcome outcome;
    switch (kind) {
    case Walk::Extract:
        outcome = extractEntries(archive, *target, settings);
        break;
    case Walk::Test: {
        DiscardTarget discard;
        outcome = testEntries(archive, discard, settings);
        break;
    }
    case Walk::List:
        checkPassword(archive);
        outcome = listEntryHeaders(archive, settings, [](const EntryHeader &) {});
        break;
    }
    return messages.finish(outcome.reachedEnd, kind == Walk::Extract ? outcome.entries : 0);
}

// The rescue walk over the same archive: it always comes to an end, reports only per-file messages,
// and accounts for damage in ranges that are ordered, disjoint and inside the archive.
RescueAccount rescueWalk(int jobs, OutputTarget &target)
{
    BackupFile archive(archivePath, Password);
    if (!archive.open())
        violated("cannot open the archive");
    WalkSettings settings;
    settings.jobs = jobs;
    QStringList errors;
    QObject::connect(&archive, &BackupFile::error,
                     [&errors](const QString &message) { errors.append(message); });
    archive.setOptions(options);
    RescueAccount account;
    const WalkOutcome walked = rescueEntries(archive, &target, account, settings);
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
    if (account.whole + account.asStored + account.partial.size() + account.lost.size() >
        walked.entries)
        violated("a rescue accounts for more entries than it met");
    return account;
}

// What was created in the scratch folders, told by inotify: one read per input where listing the
// folders took two folder reads. None when inotify cannot be had; the folders are listed then.
FileDescriptor watch;
int watchedBase = -1;

// The names created since the last call, with whether each was made in base.
QVector<QPair<bool, QByteArray>> createdSince()
{
    QVector<QPair<bool, QByteArray>> created;
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = ::read(watch.get(), buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            created.append({event->wd == watchedBase,
                            QByteArray(event->len > 0 ? event->name : "(overflow)")});
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return created;
}

// The walks in memory created nothing on disk: nothing in the output folder or beside it, only
// the archive written for the input.
void expectNothingCreated()
{
    if (!watch.isOpen()) {
        expectOnly(base, {QStringLiteral("archive.wpress"), QStringLiteral("work")});
        if (!namesIn(outDir).isEmpty())
            violated("a walk in memory wrote in the output folder",
                     QFile::decodeName(namesIn(outDir)[0]));
        return;
    }
    for (const auto &[inBase, name] : createdSince())
        if (!inBase || name != "archive.wpress")
            violated("a walk in memory wrote on disk", QFile::decodeName(name));
}

// A walk on disk created files and the folder was emptied after it: what it created is known.
void forgetWhatWasCreated()
{
    if (watch.isOpen())
        createdSince();
}

// Nothing was written next to the output folder, and the output folder holds what memory holds.
void expectOnDisk(const OutputTree &inMemory, const char *what)
{
    expectOnly(fuzzsupport::scratchFolder(), {QStringLiteral("extract")});
    expectOnly(base, {QStringLiteral("archive.wpress"), QStringLiteral("work")});
    expectOnly(workDir, {QStringLiteral("out")});
    const OutputTree onDisk = folderTree(outDir);
    auto disk = onDisk.cbegin();
    auto memory = inMemory.cbegin();
    for (; disk != onDisk.cend() && memory != inMemory.cend(); ++disk, ++memory)
        if (disk.key() != memory.key() ||
            (disk.value() != memory.value() && memory.value() != UnknownContent))
            violated(what, QFile::decodeName(disk.key()) + QStringLiteral(" <> ") +
                               QFile::decodeName(memory.key()));
    if (disk != onDisk.cend())
        violated(what, QStringLiteral("only on disk: ") + QFile::decodeName(disk.key()));
    if (memory != inMemory.cend())
        violated(what, QStringLiteral("only in memory: ") + QFile::decodeName(memory.key()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::initialise();
    base = QDir::cleanPath(fuzzsupport::scratchFolder()) + QStringLiteral("/extract");
    archivePath = base + QStringLiteral("/archive.wpress");
    workDir = base + QStringLiteral("/work");
    outDir = workDir + QStringLiteral("/out");
    if (!QDir().mkpath(outDir))
        violated("cannot create the scratch folder");
    watch.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch.isOpen()) {
        constexpr uint32_t Made = IN_CREATE | IN_MOVED_TO;
        watchedBase = ::inotify_add_watch(watch.get(), QFile::encodeName(base).constData(), Made);
        if (watchedBase < 0 ||
            ::inotify_add_watch(watch.get(), QFile::encodeName(workDir).constData(), Made) < 0 ||
            ::inotify_add_watch(watch.get(), QFile::encodeName(outDir).constData(), Made) < 0) {
            watch.reset();
        }
    }
    // Let a write past the cap fail with EFBIG rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every message is stamped with the local time: a fixed zone spares the C library a look at
    // /etc/localtime for each one.
    qputenv("TZ", "UTC");
    // The walks at four jobs start five threads each; a small stack makes each start cheap.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, ThreadStackSize);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = MaxFileSize;
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    {
        QFile file(archivePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != qint64(size))
            violated("cannot write the archive");
    }
    MemoryTarget one(outDir, MaxFileSize);
    const Run extracted = walk(Walk::Extract, 1, &one, true);
    const OutputTree tree = one.tree();
    // The shares of inputs that run more walks, by the input's fingerprint: the same on every run.
    const quint64 pick = fuzzsupport::fingerprint(input);

    // Decoding on worker threads must give the same run: messages in archive order, same files.
    // A walk that met no entry has nothing to decode (and four threads to start for it).
    if (extracted.entries > 0 && (pick >> 32) % FourJobsShare == 0) {
        MemoryTarget four(outDir, MaxFileSize);
        const Run threaded = walk(Walk::Extract, 4, &four);
        if (threaded.reachedEnd != extracted.reachedEnd || threaded.errors != extracted.errors)
            violated("four jobs report otherwise than one", extracted.errors.join(u'|') +
                                                                QStringLiteral(" <> ") +
                                                                threaded.errors.join(u'|'));
        if (four.tree() != tree)
            violated("four jobs write other files than one");
    }

    // Rescue: where it finds no damage, the files of the extraction.
    MemoryTarget rescueTarget(outDir, MaxFileSize);
    const RescueAccount rescued = rescueWalk(1, rescueTarget);
    const OutputTree rescuedTree = rescueTarget.tree();
    if (extracted.reachedEnd && !rescued.damaged() && rescuedTree != tree)
        violated("a rescue of a clean archive differs from its extraction");

    // The walks in memory wrote nothing on disk. One input in DiskShare runs one walk again on
    // disk, in turn an extraction at one job, one at four jobs, and a rescue at four jobs, which
    // decodes on other threads and must give what the rescue at one gave.
    expectNothingCreated();
    if (pick % DiskShare == 0) {
        DirectoryTarget target(outDir);
        switch (pick / DiskShare % 3) {
        case 0:
        case 1: {
            const Run onDisk = walk(Walk::Extract, pick / DiskShare % 3 == 0 ? 1 : 4, &target);
            if (onDisk.reachedEnd != extracted.reachedEnd || onDisk.errors != extracted.errors)
                violated("an extraction on disk reports otherwise than in memory",
                         extracted.errors.join(u'|') + QStringLiteral(" <> ") +
                             onDisk.errors.join(u'|'));
            expectOnDisk(tree, "an extraction on disk writes other files than in memory");
            break;
        }
        default:
            if (rescueAccountText(rescueWalk(4, target), false) !=
                rescueAccountText(rescued, false))
                violated("a rescue on disk at four jobs differs from one in memory at one");
            expectOnDisk(rescuedTree, "a rescue on disk writes other files than in memory");
            break;
        }
        emptyFolder(outDir);
        forgetWhatWasCreated();
    }

    const Run tested = walk(Walk::Test, 1);
    if (tested.reachedEnd != extracted.reachedEnd ||
        (!tested.reachedEnd && tested.errors.last() != extracted.errors.last()))
        violated("the test and extraction walks end differently");
    const Run listed = walk(Walk::List, 1);
    if (listed.reachedEnd && !extracted.reachedEnd)
        violated("the list walk reached the end of a broken archive");
    return 0;
}
