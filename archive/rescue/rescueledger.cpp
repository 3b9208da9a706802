/*
 * Queues what a rescue walk finds until the pipeline has reported on every entry started before
 * it, then applies it to the account and the outcome. While the queue is not empty, its front is a
 * started entry awaiting its report. Each report releases that entry and the findings behind it,
 * up to the next started one. What each created output came to is remembered by its key, so that a
 * later output there can take it back out of the counts. Reports must come in the order the
 * entries were started, and finish() comes after the last of them.
 */
#include "archive/rescue/rescueledger.h"

#include "archive/read/backupfile.h"
#include "archive/read/entryheader.h"
#include "archive/run/messages.h"

// All four arguments are kept as references, so they must outlive the ledger; a temporary
// EntryReports would dangle.
RescueLedger::RescueLedger(BackupFile &archive, const EntryReports &entryReports,
                           RescueAccount &rescueAccount, WalkOutcome &walkOutcome)
    : file(archive), reports(entryReports), account(rescueAccount), outcome(walkOutcome)
{
}

// Queued even when nothing else waits, since its result is known only from the report.
void RescueLedger::entryStarted(const RescuedEntry &entry, bool cutOff, bool stored, Doubt doubt)
{
    Found found{Found::Started, entry};
    found.cutOff = cutOff;
    found.stored = stored;
    found.doubt = doubt;
    waiting.push_back(found);
}

// The entry is marked rather than removed, because settled() takes one started entry off the queue
// for each report. Call this before anything else is noted, or back() would be a different
// finding; the queue must not be empty.
void RescueLedger::abandonLast()
{
    waiting.back().abandoned = true;
}

void RescueLedger::entryLost(const RescuedEntry &entry, bool stored)
{
    Found found{Found::Lost, entry};
    found.stored = stored;
    note(found);
}

void RescueLedger::rangeSkipped(const SkippedRange &range)
{
    Found found{Found::Skipped, {}};
    found.range = range;
    note(found);
}

void RescueLedger::passedOver()
{
    note({Found::PassedOver, {}});
}

// With A started, B lost and C started, B waits behind A. The report on A applies A and B and
// stops at C.
void RescueLedger::note(Found found)
{
    if (waiting.empty())
        apply(found, nullptr);
    else
        waiting.push_back(std::move(found));
}

// Needs a started entry in the queue: front() of an empty one is undefined.
void RescueLedger::settled(const EntrySettled &report)
{
    apply(waiting.front(), &report);
    waiting.pop_front();
    while (!waiting.empty() && waiting.front().kind != Found::Started) {
        apply(waiting.front(), nullptr);
        waiting.pop_front();
    }
}

// report may be null for every kind but Started, the only branch that reads it.
void RescueLedger::apply(const Found &found, const EntrySettled *report)
{
    // The queue still drains after the disk is full, but without effect. The entry that found it
    // full is itself counted, as the flag is set only while that entry is applied.
    if (outcome.diskFull)
        return;
    switch (found.kind) {
    case Found::Started:
        if (found.abandoned)
            return;
        ++outcome.entries;
        outcome.stored += found.stored ? 1 : 0;
        outcome.unframed += found.doubt == Doubt::Unframed ? 1 : 0;
        applySettled(found.entry, found.cutOff, found.doubt, *report);
        return;
    case Found::Lost:
        ++outcome.entries;
        outcome.stored += found.stored ? 1 : 0;
        lose(found.entry);
        return;
    case Found::Skipped:
        account.skipped.append(found.range);
        return;
    case Found::PassedOver:
        ++outcome.passedOver;
        return;
    }
}

void RescueLedger::applySettled(RescuedEntry entry, bool cutOff, Doubt doubt,
                                const EntrySettled &report)
{
    // No output was created, so this returns before the record of an earlier output at the same
    // path is touched.
    if (report.skipped && report.skipped->reason == SkipReason::CannotCreate) {
        reportSkipped(*report.skipped);
        entry.reason = QStringLiteral("its output cannot be created");
        lose(entry);
        return;
    }
    // Created: whatever an earlier entry left at its path is gone, whether this one stays or not.
    if (report.note)
        noteReplaced(*report.note);
    // The order matters: noteReplaced() above has to read the earlier record before the insert
    // below overwrites it.
    const Created now = settledAs(entry, cutOff, doubt, report);
    if (report.note)
        created.insert(report.note->key, now);
}

RescueLedger::Created RescueLedger::settledAs(RescuedEntry &entry, bool cutOff, Doubt doubt,
                                              const EntrySettled &report)
{
    const qint64 contentStart = entry.headerOffset + EntryHeaderLength;
    const PieceTally &pieces = report.pieces;
    // Offsets in the tally count from the start of the content. With content at byte 2000, a piece
    // at 300 is told at 2300.
    for (DamagedPiece piece : pieces.damaged) {
        piece.offset += contentStart;
        entry.damaged.append(piece);
    }
    // Content stored as it is has no pieces of its own: its bytes are told.
    entry.piecesWritten = entry.stored ? 0 : pieces.written;
    // With size 1000 and pieces ended at 600, 400 bytes are missing. Damaged pieces before that
    // point are not among them.
    entry.missingStored = entry.size - pieces.ended;
    // A content cut off is told as cut off, whatever broke before the cut.
    if (pieces.framingBroken && !cutOff) {
        entry.brokenAt = contentStart + pieces.ended;
        entry.reason = QStringLiteral("its framing is broken");
    }
    // The output was created but then failed; this reason replaces one set for broken framing.
    if (report.skipped) {
        reportSkipped(*report.skipped);
        entry.reason = QStringLiteral("writing it failed");
        entry.piecesWritten = 0; // its output was removed
        lose(entry);
        // Set after the entry is entered as lost, since apply() ignores everything from here on.
        if (report.skipped->reason == SkipReason::DiskFull) {
            outcome.diskFull = true;
            outcome.brokenMessage = skipMessage(*report.skipped);
        }
        return {};
    }
    // Lost without an error message; the reason is the one the entry already carries.
    if (report.discarded) {
        lose(entry);
        return {};
    }
    ++outcome.written;
    if (reports.kept)
        reports.kept(entry.path);
    // Whole means complete in length and pieces; either kind of doubt still moves the file from
    // whole to asStored.
    if (pieces.whole(entry.size)) {
        if (doubt == Doubt::None) {
            ++account.whole;
            return {Created::Whole};
        }
        ++account.asStored;
        return {Created::AsStored};
    }
    // Set before the append, which copies the entry. The index returned stays valid because the
    // list only grows until finish().
    entry.partial = true;
    account.partial.append(entry);
    return {Created::InPart, int(account.partial.size()) - 1};
}

void RescueLedger::noteReplaced(const OutputNote &note)
{
    const auto earlier = created.constFind(note.key);
    if (earlier == created.cend())
        return;
    // Reported even when nothing of the earlier output stayed, though only one that did is counted
    // as replaced.
    file.report(replacedMessage(note.storedPath, note.shownPath));
    switch (earlier->kind) {
    case Created::Gone:
        return;
    case Created::Whole:
        --account.whole;
        break;
    case Created::AsStored:
        --account.asStored;
        break;
    case Created::InPart:
        // Only noted here: removing the part now would shift the indices that other records hold.
        replacedParts.append(earlier->partIndex);
        break;
    }
    ++account.replaced;
    ++outcome.replaced;
}

void RescueLedger::finish()
{
    if (replacedParts.isEmpty())
        return;
    QVector<bool> replaced(account.partial.size());
    for (const int index : replacedParts)
        replaced[index] = true;
    int kept = 0;
    // Closes the gaps in place and keeps the order: of five parts with 1 and 3 replaced, 0, 2 and
    // 4 move to 0, 1 and 2. Indices in created no longer match afterwards, so no report may
    // follow.
    for (int i = 0; i < account.partial.size(); ++i)
        if (!replaced[i])
            account.partial[kept++] = account.partial[i];
    account.partial.resize(kept);
    replacedParts.clear();
}

void RescueLedger::lose(RescuedEntry entry)
{
    entry.partial = false;
    account.lost.append(entry);
}

void RescueLedger::reportSkipped(const SkippedEntry &skipped)
{
    outcome.skipped.append(skipped);
    file.reportError(skipMessage(skipped));
}
