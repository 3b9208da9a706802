#include "archive/run/extraction.h"

#include "archive/output/directorytarget.h"
#include "archive/output/outputtarget.h"
#include "archive/pipeline/entryqueue.h"
#include "archive/pipeline/inlinepipeline.h"
#include "archive/read/backupfile.h"
#include "archive/read/framingcheck.h"
#include "archive/read/headerfield.h"
#include "archive/run/entrypolicy.h"
#include "archive/run/entryselection.h"
#include "archive/run/messages.h"
#include "decode/aesdecryptor.h"

#include <QHash>

#include <deque>

namespace {
// Content is read, decoded and written in blocks of this size, whatever the entry's size.
constexpr qint64 ReadBlockSize = 1 << 20;

// One walk through the entries, extracting them, only decoding them, or listing them. Failures
// come in two grades: one that spoils a single entry is reported and the walk goes on with the
// next; one that spoils the walk is reported and ends it. Whatever the number of threads, every
// entry goes the same way through the pipeline; the pipeline decides where its pieces are decoded.
class EntryWalk
{
public:
    enum class Mode
    {
        Extract,
        Test,
        List
    };

    // Extract and Test walks create their outputs in outputs; a List walk has none.
    EntryWalk(BackupFile &archive, const WalkSettings &walkSettings, Mode walkMode,
              OutputTarget *outputs = nullptr);

    bool run();
    // What the walk came to, once run.
    WalkOutcome finish(bool reachedEnd);
    // List walks: every chosen entry. Test walks, when set: every chosen entry read whole, just
    // before its output is created.
    std::function<void(const EntryHeader &)> visit;

private:
    // @return false when the content could not be read whole: the walk is broken.
    bool handleEntry(const EntryHeader &header, OutputPlace place);
    // Reports an output that replaces the one of an earlier entry, however the two paths are
    // spelled, once everything before it is reported and before its own report, as on one thread.
    // kept: whether this output was kept, so that a later one replacing it is counted.
    void noteOutput(const OutputNote &note, bool kept);
    // Reads size bytes of content in blocks and hands them to consumer, if any. Once the consumer
    // finds the content broken, the rest is read past to reach the next header.
    // @return false when the content could not be read whole.
    bool readContent(qint64 size, ContentFeed *consumer);
    void settled(const EntrySettled &entry);
    // Reports a failure that ends the walk, after everything before it.
    void reportBroken(const QString &message);
    // The disk is full or a stop was asked for: the walk ends without a message of its own.
    bool mustStop();
    // Whether the archive's selection, if any, chooses the entry.
    bool chosen(const EntryHeader &header);
    // Reads past the content of an entry that is not chosen, undecoded.
    // @return false when the content is cut short: the walk is broken.
    bool passOver(const EntryHeader &header, bool whole);

    BackupFile &file;
    const WalkSettings &settings;
    Mode mode;
    QByteArray block;
    std::optional<AesKey> key; // derived once for the whole walk
    WalkOutcome outcome;
    OutputTarget *target = nullptr;
    // Whether the output last created at each key was kept.
    QHash<QByteArray, bool> created;
    // The paths of the entries handed to the pipeline and not yet settled, oldest first: the
    // pipeline settles them in that order.
    std::deque<QString> unsettled;
    std::unique_ptr<EntryPipeline> pipeline; // last: it reports into the members above
};

// The read block is no larger than the archive and left unfilled: a small archive costs no
// megabyte of zeroed memory per walk.
EntryWalk::EntryWalk(BackupFile &archive, const WalkSettings &walkSettings, Mode walkMode,
                     OutputTarget *outputs)
    : file(archive), settings(walkSettings), mode(walkMode),
      block(int(qBound<qint64>(1, archive.size(), ReadBlockSize)), Qt::Uninitialized),
      target(outputs)
{
    if (archive.encrypted() && !archive.password().isEmpty())
        key.emplace(archive.password());
    if (walkMode == Mode::List)
        return;
    auto report = [this](const EntrySettled &entry) { settled(entry); };
    if (settings.jobs > 1 && workersHelp(archive.options(), *target))
        pipeline = std::make_unique<EntryQueue>(settings.jobs, report);
    else
        pipeline = std::make_unique<InlinePipeline>(report);
}

bool EntryWalk::run()
{
    if (file.size() == 0)
        return true;
    if (!key && file.encrypted() && !file.password().isEmpty())
        key.emplace(file.password());

    // Asked once: the file system is asked again at every call.
    const qint64 archiveSize = file.size();
    while (file.pos() != archiveSize) {
        if (mustStop())
            return false;
        EntryHeader header;
        if (!file.readEntryHeader(header)) {
            reportBroken(brokenHeaderMessage());
            return false;
        }
        if (header.endOfArchive) {
            if (pipeline)
                pipeline->finishAll();
            return true;
        }
        // The sizes are known up front, so a content cut short is found before anything of it is
        // written.
        const bool whole = header.size <= archiveSize - file.pos();
        if (!chosen(header)) {
            if (!passOver(header, whole))
                return false;
            continue;
        }
        ++outcome.entries;
        if (mode == Mode::List) {
            if (!whole) {
                reportBroken(truncatedContentMessage(shownBytes(header.rawName)));
                return false;
            }
            visit(header);
            file.skip(header.size);
            continue;
        }
        if (visit && whole)
            visit(header);
        // The entry's folder is made before its content is read, even for a content cut short.
        OutputPlace place = target->locate(header.rawPrefix, header.rawName);
        if (!whole)
            target->makeFolder(place);
        if (!whole || !handleEntry(header, std::move(place))) {
            if (!mustStop())
                reportBroken(truncatedContentMessage(shownBytes(header.rawName)));
            return false;
        }
    }
    reportBroken(unexpectedEndMessage());
    return false;
}

bool EntryWalk::handleEntry(const EntryHeader &header, OutputPlace place)
{
    pipeline->makeWayFor(place.key);
    unsettled.push_back(listedPath(header.rawPrefix, header.rawName));
    if (settings.reports.started)
        settings.reports.started(unsettled.back());
    auto output = std::make_unique<EntryOutput>(*target, shownBytes(header.rawName), place);
    if (!output->created()) {
        pipeline->createFailed(output->createFailure());
        return readContent(header.size, nullptr);
    }
    output->setModificationTime(header.mtime);
    DecodePlan plan = decodePlanFor(header, file.options(), key);
    // A file named like the metadata below the top level is decoded like any other, unless its
    // content is plainly not framed for this archive: then it was stored as it is. Options taken
    // from such a file may not be this archive's at all: then the same holds for every entry.
    const bool metadataNamed = isMetadataFile(header.name);
    if (plan.framing != DecodePlan::Framing::Stored && (metadataNamed || file.options().nested) &&
        !contentMatchesFraming(file.device(), header.size, plan)) {
        plan.makeStored();
        if (!metadataNamed)
            ++outcome.unframed;
    }
    if (plan.framing == DecodePlan::Framing::Stored)
        ++outcome.stored;
    ContentFeed &consumer = pipeline->start(std::move(output), plan, header.size);
    if (!readContent(header.size, &consumer)) {
        pipeline->abandon();
        return false;
    }
    pipeline->contentDone();
    return true;
}

void EntryWalk::noteOutput(const OutputNote &note, bool kept)
{
    const auto earlier = created.find(note.key);
    if (earlier == created.end()) {
        created.insert(note.key, kept);
        return;
    }
    if (*earlier)
        ++outcome.replaced;
    *earlier = kept;
    file.reportError(replacedMessage(note.storedPath, note.shownPath));
}

bool EntryWalk::readContent(qint64 size, ContentFeed *consumer)
{
    bool feeding = consumer != nullptr;
    while (size > 0) {
        if (settings.stopRequested())
            return false;
        const qint64 n = file.read(block.data(), qMin(size, ReadBlockSize));
        if (n <= 0)
            return false;
        size -= n;
        if (feeding)
            feeding = consumer->feed(block.constData(), n);
    }
    if (feeding)
        consumer->finish();
    return true;
}

void EntryWalk::settled(const EntrySettled &entry)
{
    const QString path = unsettled.empty() ? QString() : std::move(unsettled.front());
    if (!unsettled.empty())
        unsettled.pop_front();
    if (entry.kept) {
        ++outcome.written;
        if (settings.reports.kept)
            settings.reports.kept(path);
    }
    // Once the disk is full every later write fails too: the first one says so, and the walk
    // stops before the next entry.
    if (outcome.diskFull)
        return;
    if (entry.note)
        noteOutput(*entry.note, entry.kept);
    if (entry.skipped && entry.skipped->reason == SkipReason::DiskFull) {
        outcome.diskFull = true;
        outcome.brokenMessage = skipMessage(*entry.skipped);
        file.reportError(outcome.brokenMessage);
        return;
    }
    if (entry.skipped) {
        SkippedEntry skipped = *entry.skipped;
        // With the password verified, a buffer that does not decrypt is damaged, not locked.
        if (skipped.reason == SkipReason::CannotDecode && settings.passwordVerified)
            skipped.detail = failureTextAfterVerifiedPassword(skipped.detail);
        outcome.skipped.append(skipped);
        file.reportError(skipMessage(skipped));
    }
}

bool EntryWalk::mustStop()
{
    if (outcome.diskFull)
        return true;
    if (settings.stopRequested())
        outcome.stopped = true;
    return outcome.stopped;
}

bool EntryWalk::chosen(const EntryHeader &header)
{
    return settings.chooses(header);
}

bool EntryWalk::passOver(const EntryHeader &header, bool whole)
{
    if (!whole || !file.skip(header.size)) {
        reportBroken(truncatedContentMessage(shownBytes(header.rawName)));
        return false;
    }
    ++outcome.passedOver;
    return true;
}

void EntryWalk::reportBroken(const QString &message)
{
    if (pipeline)
        pipeline->finishAll();
    outcome.brokenMessage = message;
    file.reportError(message);
}

WalkOutcome EntryWalk::finish(bool reachedEnd)
{
    if (pipeline)
        pipeline->finishAll();
    // On many threads a full disk may show only once the walk has read to the end.
    outcome.reachedEnd = reachedEnd && !outcome.diskFull && !outcome.stopped;
    return outcome;
}
} // namespace

WalkOutcome extractEntries(BackupFile &file, OutputTarget &target, const WalkSettings &settings)
{
    EntryWalk walk(file, settings, EntryWalk::Mode::Extract, &target);
    return walk.finish(walk.run());
}

WalkOutcome testEntries(BackupFile &file, OutputTarget &target, const WalkSettings &settings,
                        const HeaderVisitor &visit)
{
    EntryWalk walk(file, settings, EntryWalk::Mode::Test, &target);
    walk.visit = visit;
    return walk.finish(walk.run());
}

WalkOutcome listEntryHeaders(BackupFile &file, const WalkSettings &settings,
                             const HeaderVisitor &visit)
{
    EntryWalk walk(file, settings, EntryWalk::Mode::List);
    walk.visit = visit;
    return walk.finish(walk.run());
}
