#pragma once

#include "archive/output/outputtarget.h"
#include "archive/pipeline/piecetally.h"
#include "archive/run/walkoutcome.h"

#include <QString>

#include <memory>
#include <optional>

// Where a created output was written, so that a later entry written to the same file is told as
// replacing it.
struct OutputNote
{
    QByteArray key; // OutputPlace::key
    QString storedPath;
    QString shownPath;
};

// What became of one entry's output, to be reported in archive order.
struct EntrySettled
{
    bool kept = false;                   // the output was kept: whole, or what of it came back
    std::optional<SkippedEntry> skipped; // why it was not, when that is reported
    // Content decoded piece by piece, failed pieces dropped (PieceFailures::DropThePiece):
    bool discarded = false;           // nothing of it came back, and the output was removed
    PieceTally pieces{};              // what became of its pieces
    std::optional<OutputNote> note{}; // the output was created at a path
};

// One entry's output, from its creation to its end, and what is reported about it. It is created
// on the reading thread and may be written and finished on another, one thread at a time.
class EntryOutput
{
public:
    // Creates the output of the entry named name (as shown in messages) at place in target.
    EntryOutput(OutputTarget &target, const QString &name, OutputPlace place);

    // False when the output could not be created; createFailure() is then its report.
    bool created() const { return file != nullptr; }
    SkippedEntry createFailure() const;
    const QString &path() const { return place.shownPath; }
    // The same-file key of the output; empty when nothing is written at a path.
    const QByteArray &key() const { return place.key; }
    // The output may be written and finished out of archive order (OutputTarget::writesInAnyOrder).
    bool writesInAnyOrder() const { return anyOrder; }

    // The modification time the output gets when it is kept; only once created.
    void setModificationTime(qint64 seconds) { file->setModificationTime(seconds); }
    // Where the decoded bytes go; only once created.
    ByteSink &sink() { return file->sink(); }
    // The content has been read to its end. Decoded whole, the output is kept, unless writing it
    // failed; otherwise it is cut back to empty and the decoder's reason reported.
    EntrySettled finish(bool decodedWhole, const QString &decodeError);
    // The content was decoded piece by piece, failed pieces dropped, and is done (or cut off):
    // kept, as a whole or a part, when anything of it came back, otherwise removed as discarded.
    EntrySettled finishPieces(const PieceTally &pieces, qint64 contentSize);
    // The content could not be read: the output is closed as it stands, and nothing reported.
    void abandon();
    // Nothing of the content came back: the output is removed, and nothing reported.
    void discard() { file->discard(); }

private:
    SkippedEntry skippedAs(SkipReason reason, const QString &detail) const;
    std::optional<OutputNote> note() const;

    QString name;
    OutputPlace place;
    bool anyOrder;
    std::unique_ptr<OutputFile> file;
};
