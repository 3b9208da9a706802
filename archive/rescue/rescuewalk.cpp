#include "archive/rescue/rescuewalk.h"

#include "archive/output/outputtarget.h"
#include "archive/pipeline/entryqueue.h"
#include "archive/pipeline/inlinepipeline.h"
#include "archive/read/backupfile.h"
#include "archive/read/framingcheck.h"
#include "archive/read/headerfield.h"
#include "archive/rescue/headerresync.h"
#include "archive/rescue/rescueledger.h"
#include "archive/run/entrypolicy.h"
#include "archive/run/entryselection.h"
#include "archive/run/walksettings.h"

namespace {
constexpr qint64 ReadBlockSize = 1 << 20;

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
    // Reads count bytes of content into feed (null: read past), finishing it when whole is true.
    // @return false when a stop was asked for.
    bool readContent(qint64 count, ContentFeed *feed, bool whole);
    // A stop was asked for, or the disk is full.
    bool mustStop();

    BackupFile &file;
    const WalkSettings &settings;
    OutputTarget &target;
    RescueAccount &account;
    QByteArray block;
    std::optional<AesKey> key;
    WalkOutcome outcome;
    RescueLedger ledger;
    std::unique_ptr<EntryPipeline> pipeline; // last: it reports into the ledger
};

// The read block is no larger than the archive and left unfilled, as in an extraction.
RescueWalk::RescueWalk(BackupFile &archive, const WalkSettings &walkSettings, OutputTarget &outputs,
                       RescueAccount &rescueAccount)
    : file(archive), settings(walkSettings), target(outputs), account(rescueAccount),
      block(int(qBound<qint64>(1, archive.size(), ReadBlockSize)), Qt::Uninitialized),
      ledger(archive, walkSettings.reports, rescueAccount, outcome)
{
    if (archive.encrypted() && !archive.password().isEmpty())
        key.emplace(archive.password());
    auto report = [this](const EntrySettled &settled) { ledger.settled(settled); };
    if (settings.jobs > 1 && workersHelp(archive.options(), outputs))
        pipeline = std::make_unique<EntryQueue>(settings.jobs, report, PieceFailures::DropThePiece);
    else
        pipeline = std::make_unique<InlinePipeline>(report, PieceFailures::DropThePiece);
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
    while (size > 0 && pos < size && !mustStop()) {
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
    pipeline->finishAll();
    ledger.finish();
    if (mustStop())
        return outcome;
    account.endMarker = endMarker;
    account.cutOff = !endMarker;
    outcome.reachedEnd = true;
    return outcome;
}

bool RescueWalk::mustStop()
{
    if (outcome.diskFull)
        return true;
    if (settings.stopRequested())
        outcome.stopped = true;
    return outcome.stopped;
}

bool RescueWalk::readContent(qint64 count, ContentFeed *feed, bool whole)
{
    while (count > 0) {
        if (settings.stopRequested()) {
            outcome.stopped = true;
            return false;
        }
        const qint64 n = file.read(block.data(), qMin(count, qint64(block.size())));
        if (n <= 0)
            return true;
        count -= n;
        if (feed && !feed->feed(block.constData(), n))
            feed = nullptr;
    }
    if (feed && whole)
        feed->finish();
    return true;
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
    DecodePlan plan = decodePlanFor(header, file.options(), key);
    const ArchiveOptions &options = file.options();
    const bool metadataNamed = isMetadataFile(header.name);
    bool unframed = false;
    if (plan.framing != DecodePlan::Framing::Stored && (metadataNamed || options.nested) &&
        !cutOff && !contentMatchesFraming(file.device(), header.size, plan)) {
        plan.makeStored();
        unframed = !metadataNamed;
    }
    const bool stored = plan.framing == DecodePlan::Framing::Stored;
    // Written as stored against the options, or with no options to say how: it may still be
    // compressed or encrypted, so it is not counted whole.
    RescueLedger::Doubt doubt = RescueLedger::Doubt::None;
    if (unframed)
        doubt = RescueLedger::Doubt::Unframed;
    else if (stored && options.takenAsStored() && header.size > 0 && !isTopLevelMetadata(header))
        doubt = RescueLedger::Doubt::NoOptions;
    // Content stored as it is has no pieces to keep: cut short, it is lost, and nothing is made.
    if (stored && cutOff) {
        target.makeFolder(place); // as for any entry whose header was read whole
        record.missingStored = header.size - available;
        ledger.entryLost(record, true);
        return readContent(available, nullptr, false);
    }
    pipeline->makeWayFor(place.key);
    auto output = std::make_unique<EntryOutput>(target, shownBytes(header.rawName), place);
    ledger.entryStarted(record, cutOff, stored, doubt);
    if (!output->created()) {
        pipeline->createFailed(output->createFailure());
        return readContent(available, nullptr, false);
    }
    output->setModificationTime(header.mtime);
    // Cut off, what there is is fed and the content left unfinished: its last piece is incomplete.
    ContentFeed &feed = pipeline->start(std::move(output), plan, header.size);
    if (!readContent(available, &feed, !cutOff)) {
        pipeline->abandon();
        ledger.abandonLast();
        return false;
    }
    pipeline->contentDone();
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
