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
    if (pieceFailures == PieceFailures::DropThePiece) {
        tolerant = std::make_unique<TolerantContent>(plan, contentSize, output->sink(), heldBytes);
        storedSize = contentSize;
        return *this;
    }
    decoder = std::make_unique<ContentDecoder>(plan, contentSize);
    decodedWhole = true;
    return *this;
}

bool InlinePipeline::feed(const char *data, qint64 size)
{
    if (tolerant)
        return tolerant->feed(data, size);
    if (decoder->feed(data, size, output->sink()) == StreamDecoder::Status::Failed)
        decodedWhole = false;
    return decodedWhole;
}

void InlinePipeline::finish()
{
    if (tolerant) {
        tolerant->finish();
        return;
    }
    if (decoder->finish(output->sink()) == StreamDecoder::Status::Failed)
        decodedWhole = false;
}

void InlinePipeline::contentDone()
{
    const EntrySettled entry = tolerant ? output->finishPieces(tolerant->tally(), storedSize)
                                        : output->finish(decodedWhole, decoder->error());
    output.reset();
    decoder.reset();
    tolerant.reset();
    settled(entry);
}

void InlinePipeline::abandon()
{
    output->abandon();
    output.reset();
    decoder.reset();
    tolerant.reset();
}
