#include "archive/run/extraction.h"

#include "archive/output/outputtarget.h"
#include "archive/read/backupfile.h"
#include "archive/read/headerfield.h"
#include "archive/run/entryselection.h"
#include "archive/run/messages.h"
#include "archive/run/walkcore.h"

#include <QHash>

#include <deque>

namespace {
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
    void settled(const EntrySettled &entry);
    // Reports a failure that ends the walk, after everything before it.
    void reportBroken(const QString &message);
    // Reads past the content of an entry that is not chosen, undecoded.
    // @return false when the content is cut short: the walk is broken.
    bool passOver(const EntryHeader &header, bool whole);

    BackupFile &file;
    const WalkSettings &settings;
    Mode mode;
    WalkOutcome outcome;
    OutputTarget *target = nullptr;
    // Whether the output last created at each key was kept.
    QHash<QByteArray, bool> created;
    // The paths of the entries handed to the pipeline and not yet settled, oldest first: the
    // pipeline settles them in that order.
    std::deque<QString> unsettled;
    WalkCore core; // last: its pipeline reports into the members above
};

EntryWalk::EntryWalk(BackupFile &archive, const WalkSettings &walkSettings, Mode walkMode,
                     OutputTarget *outputs)
    : file(archive), settings(walkSettings), mode(walkMode), target(outputs),
      core(archive, walkSettings, outcome, walkMode == Mode::List ? nullptr : outputs,
           [this](const EntrySettled &entry) { settled(entry); })
{
}

bool EntryWalk::run()
{
    if (file.size() == 0)
        return true;

    while (!file.atArchiveEnd()) {
        if (core.mustStop())
            return false;
        EntryHeader header;
        if (!file.readEntryHeader(header)) {
            reportBroken(brokenHeaderMessage());
            return false;
        }
        if (header.endOfArchive) {
            core.finishAll();
            return true;
        }
        // The sizes are known up front, so a content cut short is found before anything of it is
        // written.
        const bool whole = file.holds(header.size);
        if (!settings.chooses(header)) {
            if (!passOver(header, whole))
                return false;
            continue;
        }
        ++outcome.entries;
        if (mode == Mode::List) {
            // A stream shows a content cut short only once it is read past.
            if (!whole || !file.skip(header.size)) {
                reportBroken(truncatedContentMessage(shownBytes(header.rawName)));
                return false;
            }
            visit(header);
            continue;
        }
        if (visit && whole)
            visit(header);
        // The entry's folder is made before its content is read, even for a content cut short.
        OutputPlace place = target->locate(header.rawPrefix, header.rawName);
        if (!whole)
            target->makeFolder(place);
        if (!whole || !handleEntry(header, std::move(place))) {
            if (!core.mustStop())
                reportBroken(truncatedContentMessage(shownBytes(header.rawName)));
            return false;
        }
    }
    reportBroken(unexpectedEndMessage());
    return false;
}

bool EntryWalk::handleEntry(const EntryHeader &header, OutputPlace place)
{
    std::unique_ptr<EntryOutput> output = core.createOutput(header, std::move(place));
    unsettled.push_back(listedPath(header.rawPrefix, header.rawName));
    if (settings.reports.started)
        settings.reports.started(unsettled.back());
    if (!output->created())
        return core.createFailed(*output, header.size) == WalkCore::Read::Whole;
    bool unframed = false;
    const DecodePlan plan = core.planFor(header, true, unframed);
    if (unframed)
        ++outcome.unframed;
    if (plan.framing == DecodePlan::Framing::Stored)
        ++outcome.stored;
    return core.feed(std::move(output), plan, header, header.size, true) == WalkCore::Read::Whole;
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
    file.report(replacedMessage(note.storedPath, note.shownPath));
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
        if (settings.reports.written && entry.note)
            settings.reports.written(*entry.note);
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
    core.finishAll();
    outcome.brokenMessage = message;
    file.reportError(message);
}

WalkOutcome EntryWalk::finish(bool reachedEnd)
{
    core.finishAll();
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
