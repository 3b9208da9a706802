/*
 * Moves the content of archive entries, block by block, from the archive into a pipeline that
 * decodes and writes it. feed joins the plan from planFor with the output from createOutput;
 * createFailed takes its place when there is no output to fill, and still reads the content past.
 * Both end in readContent, which checks for a stop before every block. Without a target no
 * pipeline exists: finishAll allows for that, but createOutput, createFailed and feed need a walk
 * made with outputs.
 */
#include "archive/run/walkcore.h"

#include "archive/output/outputtarget.h"
#include "archive/pipeline/entryqueue.h"
#include "archive/pipeline/inlinepipeline.h"
#include "archive/read/backupfile.h"
#include "archive/read/framingcheck.h"
#include "archive/read/headerfield.h"
#include "archive/run/entrypolicy.h"

namespace {
// Content is read, decoded and written in blocks of this size, whatever the entry's size.
constexpr qint64 ReadBlockSize = 1 << 20;
} // namespace

// The read block is no larger than the archive (a stream's size is not known) and left unfilled: a
// small archive costs no megabyte of zeroed memory per walk.
WalkCore::WalkCore(BackupFile &archive, const WalkSettings &walkSettings, WalkOutcome &walkOutcome,
                   OutputTarget *outputs, EntryPipeline::Settled settled, PieceFailures failures)
    : file(archive), settings(walkSettings), outcome(walkOutcome), target(outputs),
      pieceFailures(failures),
      block(int(archive.streamed() ? ReadBlockSize
                                   : qBound<qint64>(1, archive.size(), ReadBlockSize)),
            Qt::Uninitialized)
{
    // Without a password the key stays empty, and decodePlanFor is handed it in that state.
    if (archive.encrypted() && !archive.password().isEmpty())
        key.emplace(archive.password());
    if (!target)
        return;
    if (settings.jobs > 1 && workersHelp(archive.options(), *target))
        pipeline = std::make_unique<EntryQueue>(settings.jobs, std::move(settled), failures);
    else
        pipeline = std::make_unique<InlinePipeline>(std::move(settled), failures);
}

bool WalkCore::mustStop()
{
    // A full disk returns before the stop is looked at, so stopped keeps its value and the outcome
    // tells the two ends apart.
    if (outcome.diskFull)
        return true;
    if (settings.stopRequested())
        outcome.stopped = true;
    return outcome.stopped;
}

DecodePlan WalkCore::planFor(const EntryHeader &header, bool contentWhole, bool &unframed)
{
    const ArchiveOptions options = file.options();
    DecodePlan plan = decodePlanFor(header, options, key);
    const bool metadataNamed = isMetadataFile(header.name);
    unframed = false;
    // The framing check stands last because it goes to the device; the conditions before it spare
    // most walks that look.
    if (plan.framing != DecodePlan::Framing::Stored && (metadataNamed || options.nested) &&
        contentWhole && !contentMatchesFraming(file.device(), header.size, plan)) {
        plan.makeStored();
        unframed = !metadataNamed;
    }
    return plan;
}

std::unique_ptr<EntryOutput> WalkCore::createOutput(const EntryHeader &header, OutputPlace place)
{
    pipeline->makeWayFor(place.key);
    return std::make_unique<EntryOutput>(*target, shownBytes(header.rawName), std::move(place));
}

WalkCore::Read WalkCore::createFailed(const EntryOutput &output, qint64 count)
{
    pipeline->createFailed(output.createFailure());
    return readContent(count, nullptr, false);
}

WalkCore::Read WalkCore::feed(std::unique_ptr<EntryOutput> output, const DecodePlan &plan,
                              const EntryHeader &header, qint64 count, bool whole)
{
    // The target decides whether its outputs keep the time.
    output->setModificationTime(header.mtime);
    // The output is moved into the pipeline here, so its time has to be set before.
    ContentFeed &consumer = pipeline->start(std::move(output), plan, header.size);
    const Read read = readContent(count, &consumer, whole);
    if (read == Read::Whole ||
        (read == Read::CutShort && pieceFailures == PieceFailures::DropThePiece))
        pipeline->contentDone();
    else
        pipeline->abandon();
    return read;
}

WalkCore::Read WalkCore::readContent(qint64 count, ContentFeed *consumer, bool whole)
{
    while (count > 0) {
        if (settings.stopRequested())
            return Read::Stopped;
        // qMin keeps the last read inside the entry: with full reads, 2.5 MiB comes as 1 MiB, 1
        // MiB and 512 KiB.
        const qint64 n = file.read(block.data(), qMin(count, qint64(block.size())));
        if (n <= 0)
            return Read::CutShort;
        count -= n;
        // A consumer that refuses a block is dropped, which also skips finish below, but the loop
        // still runs count down to 0.
        if (consumer && !consumer->feed(block.constData(), n))
            consumer = nullptr;
    }
    if (consumer && whole)
        consumer->finish();
    return Read::Whole;
}

void WalkCore::finishAll()
{
    if (pipeline)
        pipeline->finishAll();
}
