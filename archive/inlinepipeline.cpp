/*
 * Decodes each entry on the calling thread while its content arrives. start() must come first, as
 * it creates the output and decoder that feed() and finish() use; contentDone() then passes the
 * result to the callback, while abandon() drops the entry without calling it.
 */
#include "archive/inlinepipeline.h"

InlinePipeline::InlinePipeline(Settled onSettled) : settled(std::move(onSettled)) {}

void InlinePipeline::createFailed(const SkippedEntry &skipped)
{
    settled({false, skipped});
}

ContentFeed &InlinePipeline::start(std::unique_ptr<EntryOutput> entryOutput, const DecodePlan &plan,
                                   qint64 contentSize)
{
    output = std::move(entryOutput);
    decoder = std::make_unique<ContentDecoder>(plan, contentSize);
    decodedWhole = true;
    return *this;
}

bool InlinePipeline::feed(const char *data, qint64 size)
{
    if (decoder->feed(data, size, output->sink()) == StreamDecoder::Status::Failed)
        decodedWhole = false;
    return decodedWhole;
}

void InlinePipeline::finish()
{
    if (decoder->finish(output->sink()) == StreamDecoder::Status::Failed)
        decodedWhole = false;
}

void InlinePipeline::contentDone()
{
    // Taken before the decoder is reset, since the error text comes from it.
    const EntrySettled entry = output->finish(decodedWhole, decoder->error());
    output.reset();
    decoder.reset();
    settled(entry);
}

void InlinePipeline::abandon()
{
    output->abandon();
    output.reset();
    decoder.reset();
}
