/*
 * Carries one output from creation to its settled result. The target may record a failure in the
 * place while creating, and createFailure reads it from there; the finishing calls need a file
 * that was created. They turn the file's answers into what is kept, skipped or discarded.
 */
#include "archive/output/entryoutput.h"

// The target gets the member place, not the parameter already moved from, so place must stay
// declared before file.
EntryOutput::EntryOutput(OutputTarget &target, const QString &entryName, OutputPlace entryPlace)
    : name(entryName), place(std::move(entryPlace)), anyOrder(target.writesInAnyOrder()),
      file(target.create(place))
{
}

std::optional<OutputNote> EntryOutput::note() const
{
    if (!file || place.key.isEmpty())
        return std::nullopt;
    return OutputNote{place.key, place.storedPath, place.shownPath};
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
    settled.note = note();
    if (!decodedWhole) {
        file->cutBack();
        settled.skipped = skippedAs(SkipReason::CannotDecode, decodeError);
    } else if (file->keep()) {
        settled.kept = true;
    } else {
        // Asked only after keep has failed, since a full disk may show first in its flush or
        // close.
        settled.skipped =
            skippedAs(file->outOfSpace() ? SkipReason::DiskFull : SkipReason::CannotWrite, {});
    }
    return settled;
}

EntrySettled EntryOutput::finishPieces(const PieceTally &pieces, qint64 contentSize)
{
    EntrySettled settled;
    // No bytes written is not enough to discard: a tally that still counts as whole is kept.
    if (pieces.written == 0 && !pieces.whole(contentSize)) {
        file->discard();
        settled.discarded = true;
        settled.note = note();
    } else {
        // Passed as decoded whole even when pieces are missing: the tally reports those, and
        // cutting back would lose the pieces that did come back.
        settled = finish(true, QString());
    }
    settled.pieces = pieces;
    return settled;
}

void EntryOutput::abandon()
{
    file->abandon();
}
