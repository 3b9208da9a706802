#pragma once

#include "archive/output/entryoutput.h"
#include "archive/pipeline/entrypipeline.h"
#include "archive/run/walkoutcome.h"
#include "archive/run/walksettings.h"
#include "decode/aesdecryptor.h"

#include <QByteArray>

#include <memory>
#include <optional>

class BackupFile;
struct EntryHeader;

// What the ordinary walk and the rescue walk share: the pipeline that takes the entries' content,
// the read block, the key, the stop, and the steps of an entry from its output's creation to the
// end of its content. Each walk keeps its own loop over the headers and its own account.
class WalkCore
{
public:
    // How a read of content ended.
    enum class Read
    {
        Whole,    // every byte asked for was read
        CutShort, // the archive gave out first
        Stopped,  // a stop was asked for
    };

    // With outputs, the pipeline is made (on settings.jobs threads where workers help), reporting
    // each entry to settled, a failed piece doing what failures says; without, there is none (a
    // walk that reads no content).
    WalkCore(BackupFile &archive, const WalkSettings &walkSettings, WalkOutcome &walkOutcome,
             OutputTarget *outputs = nullptr, EntryPipeline::Settled settled = {},
             PieceFailures failures = PieceFailures::FailTheEntry);

    // The disk is full or a stop was asked for: the walk ends without a message of its own.
    bool mustStop();
    // The entry's decode plan. A file named like the metadata below the top level is decoded like
    // any other, unless its content is plainly not framed for this archive: then it was stored as
    // it is. Options taken from such a file may not be this archive's at all: then the same holds
    // for every entry. The framing is looked at only when the content is there whole.
    // unframed: set when the entry, not named like the metadata, was taken as stored.
    DecodePlan planFor(const EntryHeader &header, bool contentWhole, bool &unframed);
    // Makes way for the entry's output (an earlier one at its path is finished first) and creates
    // it at place; created() says whether that worked.
    std::unique_ptr<EntryOutput> createOutput(const EntryHeader &header, OutputPlace place);
    // An output that could not be created: told to the pipeline, and count bytes of the content
    // read past.
    Read createFailed(const EntryOutput &output, qint64 count);
    // Hands a created output its header's time and the pipeline its content: count bytes of it
    // (finished when whole is true). The content is done when read whole, and when cut short where
    // failed pieces are dropped (it then ends unfinished); otherwise the output is abandoned.
    Read feed(std::unique_ptr<EntryOutput> output, const DecodePlan &plan,
              const EntryHeader &header, qint64 count, bool whole);
    // Reads count bytes of content in blocks and hands them to consumer, if any, finishing it
    // when whole is true. Once the consumer finds the content broken, the rest is read past.
    Read readContent(qint64 count, ContentFeed *consumer, bool whole);
    // Settles and reports everything started.
    void finishAll();

private:
    BackupFile &file;
    const WalkSettings &settings;
    WalkOutcome &outcome;
    OutputTarget *target;
    PieceFailures pieceFailures;
    QByteArray block;
    std::optional<AesKey> key; // derived once for the whole walk
    std::unique_ptr<EntryPipeline> pipeline;
};
