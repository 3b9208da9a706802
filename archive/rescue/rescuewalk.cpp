#include "archive/rescue/rescuewalk.h"

#include "archive/output/outputtarget.h"
#include "archive/read/backupfile.h"
#include "archive/read/headerfield.h"
#include "archive/rescue/headerresync.h"
#include "archive/rescue/rescueledger.h"
#include "archive/run/entrypolicy.h"
#include "archive/run/entryselection.h"
#include "archive/run/walkcore.h"
#include "archive/run/walksettings.h"

namespace {
// The walk of its own through headers and the damage between them; the content of every entry
// goes through the pipeline of an extraction, which drops the pieces that fail to decode.
class RescueWalk
{
public:
    RescueWalk(BackupFile &archive, const WalkSettings &walkSettings, OutputTarget &outputs,
               RescueAccount &rescueAccount);

    WalkOutcome run();

private:
    // @return false when the walk must stop (asked to).
    bool entry(const EntryHeader &header, qint64 headerOffset);
    // A read of content came to its end, unless a stop was asked for.
    // @return false when stopped.
    bool readOn(WalkCore::Read read);

    BackupFile &file;
    const WalkSettings &settings;
    OutputTarget &target;
    RescueAccount &account;
    WalkOutcome outcome;
    RescueLedger ledger;
    WalkCore core; // last: its pipeline reports into the ledger
};

RescueWalk::RescueWalk(BackupFile &archive, const WalkSettings &walkSettings, OutputTarget &outputs,
                       RescueAccount &rescueAccount)
    : file(archive), settings(walkSettings), target(outputs), account(rescueAccount),
      ledger(archive, walkSettings.reports, rescueAccount, outcome),
      core(
          archive, walkSettings, outcome, &outputs,
          [this](const EntrySettled &settled) { ledger.settled(settled); },
          PieceFailures::DropThePiece)
{
}

WalkOutcome RescueWalk::run()
{
    const qint64 size = file.size();
    account = RescueAccount();
    account.archiveSize = size;
    HeaderResync resync(file.fileName(), size);
    bool endMarker = size == 0;
    qint64 pos = 0;
    QByteArray headerBlock(EntryHeaderLength, Qt::Uninitialized);
    while (size > 0 && pos < size && !core.mustStop()) {
        if (file.pos() != pos && !file.seek(pos))
            break;
        EntryHeader header;
        const bool complete = file.read(headerBlock.data(), EntryHeaderLength) == EntryHeaderLength;
        const bool parses = complete && parseEntryHeader(headerBlock, header);
        if (parses && header.endOfArchive && pos + EntryHeaderLength == size) {
            endMarker = true;
            break;
        }
        // No readable header here (a block of zeros inside the archive counts as damage too):
        // search on for the next confirmed one.
        if (!parses || header.endOfArchive) {
            const qint64 next = complete ? resync.findFrom(pos + 1) : -1;
            ledger.rangeSkipped({pos, next < 0 ? size : next});
            if (next < 0)
                break;
            pos = next;
            continue;
        }
        if (!settings.chooses(header))
            ledger.passedOver();
        else if (!entry(header, pos))
            break;
        pos += EntryHeaderLength + header.size;
    }
    core.finishAll();
    ledger.finish();
    if (core.mustStop())
        return outcome;
    account.endMarker = endMarker;
    account.cutOff = !endMarker;
    outcome.reachedEnd = true;
    return outcome;
}

bool RescueWalk::readOn(WalkCore::Read read)
{
    if (read != WalkCore::Read::Stopped)
        return true;
    outcome.stopped = true;
    return false;
}

bool RescueWalk::entry(const EntryHeader &header, qint64 headerOffset)
{
    const qint64 contentStart = headerOffset + EntryHeaderLength;
    const qint64 available = qBound<qint64>(0, file.size() - contentStart, header.size);
    const bool cutOff = available < header.size;
    RescuedEntry record;
    record.path = listedPath(header.rawPrefix, header.rawName);
    if (settings.reports.started)
        settings.reports.started(record.path);
    record.headerOffset = headerOffset;
    record.size = header.size;
    if (cutOff)
        record.reason = QStringLiteral("cut off");

    OutputPlace place = target.locate(header.rawPrefix, header.rawName);
    bool unframed = false;
    const DecodePlan plan = core.planFor(header, !cutOff, unframed);
    const ArchiveOptions options = file.options();
    const bool stored = plan.framing == DecodePlan::Framing::Stored;
    // Written as stored against the options, or with no options to say how: it may still be
    // compressed or encrypted, so it is not counted whole.
    RescueLedger::Doubt doubt = RescueLedger::Doubt::None;
    if (unframed)
        doubt = RescueLedger::Doubt::Unframed;
    else if (stored && options.takenAsStored() && header.size > 0 && !isTopLevelMetadata(header))
        doubt = RescueLedger::Doubt::NoOptions;
    record.stored = stored;
    // Content stored as it is, cut off, keeps the bytes that came; when none did, it is lost and
    // nothing is made.
    if (stored && cutOff && available == 0) {
        target.makeFolder(place); // as for any entry whose header was read whole
        record.missingStored = header.size - available;
        ledger.entryLost(record, true);
        return readOn(core.readContent(available, nullptr, false));
    }
    std::unique_ptr<EntryOutput> output = core.createOutput(header, std::move(place));
    ledger.entryStarted(record, cutOff, stored, doubt);
    if (!output->created())
        return readOn(core.createFailed(*output, available));
    // Cut off, what there is is fed and the content left unfinished: its last piece is incomplete.
    if (!readOn(core.feed(std::move(output), plan, header, available, !cutOff))) {
        ledger.abandonLast();
        return false;
    }
    return true;
}
} // namespace

WalkOutcome rescueEntries(BackupFile &file, OutputTarget *target, RescueAccount &account,
                          const WalkSettings &settings)
{
    DiscardTarget discard;
    RescueWalk walk(file, settings, target ? *target : discard, account);
    return walk.run();
}
