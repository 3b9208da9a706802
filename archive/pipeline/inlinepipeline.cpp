/*
 * Handles one entry at a time on the caller's thread: start sets up output and content, feed and
 * finish pass bytes through, and contentDone or abandon clears both, so feed and finish belong
 * between them.
 */
#include "archive/pipeline/inlinepipeline.h"

InlinePipeline::InlinePipeline(Settled onSettled, PieceFailures failures)
    : settled(std::move(onSettled)), pieceFailures(failures)
{
}

void InlinePipeline::createFailed(const SkippedEntry &skipped)
{
    settled({false, skipped});
}

ContentFeed &InlinePipeline::start(std::unique_ptr<EntryOutput> entryOutput, const DecodePlan &plan,
                                   qint64 contentSize)
{
    output = std::move(entryOutput);
    content.emplace(plan, contentSize, pieceFailures, output->sink(), heldBytes);
    storedSize = contentSize;
    return *this;
}

bool InlinePipeline::feed(const char *data, qint64 size)
{
    return content->feed(data, size);
}

void InlinePipeline::finish()
{
    content->finish();
}

void InlinePipeline::contentDone()
{
    // Must precede settle, as it may still add a cut-off stored piece to the outcome.
    content->done();
    const EntrySettled entry = content->outcome().settle(*output, pieceFailures, storedSize);
    output.reset();
    content.reset();
    // Called last, when the entry's output and content are already gone.
    settled(entry);
}

void InlinePipeline::abandon()
{
    output->abandon();
    output.reset();
    content.reset();
}
