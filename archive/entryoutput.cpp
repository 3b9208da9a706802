/*
 * Carries one entry's output from creation to its settled result. The file is created in the
 * constructor or, when put off, by createPending, which must then run before anything is written.
 * A null file at the end means creation failed, and the finishing methods report that instead of
 * touching it. They otherwise keep, cut back or discard the file and say which in EntrySettled.
 */
#include "archive/entryoutput.h"

EntryOutput::EntryOutput(OutputTarget &outputs, const QString &entryName, OutputPlace entryPlace,
                         bool createLater)
    : name(entryName), place(std::move(entryPlace)), anyOrder(outputs.writesInAnyOrder())
{
    // A place that has already failed is not put off, so createPending has nothing left to do for
    // it.
    if (createLater && !place.failed) {
        target = &outputs;
        pending = true;
    } else {
        file = outputs.create(place);
    }
}

bool EntryOutput::createPending()
{
    if (pending) {
        // Cleared before the attempt, so a failed creation is not tried again and later calls
        // return false.
        pending = false;
        file = target->create(place);
        // A time set while there was no file yet was just remembered, so it is applied now; zero
        // and negative values are left out.
        if (file && mtime > 0)
            file->setModificationTime(mtime);
    }
    return file != nullptr;
}

void EntryOutput::setModificationTime(qint64 seconds)
{
    mtime = seconds;
    if (file)
        file->setModificationTime(seconds);
}

std::optional<OutputNote> EntryOutput::note() const
{
    // The test is for null, not empty: stored bytes that are present but of zero length still make
    // a note.
    if (storedBytes.isNull() || place.key.isEmpty())
        return std::nullopt;
    return OutputNote{place.key, storedBytes, place.storedPath, place.shownPath};
}

void EntryOutput::discard()
{
    if (file)
        file->discard();
}

SkippedEntry EntryOutput::skippedAs(SkipReason reason, const QString &detail) const
{
    SkippedEntry skipped;
    skipped.name = name;
    skipped.outputPath = place.shownPath;
    skipped.reason = reason;
    skipped.detail = detail;
    return skipped;
}

SkippedEntry EntryOutput::createFailure() const
{
    SkippedEntry skipped = skippedAs(SkipReason::CannotCreate, place.causeText);
    skipped.cause = place.cause;
    skipped.storedPath = place.storedPath;
    return skipped;
}

EntrySettled EntryOutput::finish(bool decodedWhole, const QString &decodeError)
{
    EntrySettled settled;
    if (!file) { // created later, and that failed
        settled.skipped = createFailure();
        return settled;
    }
    // Taken before the outcome is known, so an entry that fails to decode or write carries its
    // note too.
    settled.note = note();
    if (!decodedWhole) {
        file->cutBack();
        settled.skipped = skippedAs(SkipReason::CannotDecode, decodeError);
    } else if (file->keep()) {
        settled.kept = true;
    } else {
        settled.skipped =
            skippedAs(file->outOfSpace() ? SkipReason::DiskFull : SkipReason::CannotWrite, {});
    }
    return settled;
}

EntrySettled EntryOutput::finishPieces(const PieceTally &pieces, qint64 contentSize)
{
    EntrySettled settled;
    if (!file)
        return finish(true, QString());
    // Having written no piece is not enough to discard the file: if the tally still counts as
    // whole, the file is kept through finish.
    if (pieces.written == 0 && !pieces.whole(contentSize)) {
        file->discard();
        settled.discarded = true;
    } else {
        settled = finish(true, QString());
    }
    // Set after finish, whose result replaces the whole of settled.
    settled.pieces = pieces;
    return settled;
}

void EntryOutput::abandon()
{
    if (file)
        file->abandon();
}
