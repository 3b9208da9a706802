#pragma once

#include "archive/pipeline/entrypipeline.h"
#include "archive/pipeline/inlinecontent.h"

#include <optional>

// Decodes each entry on the reading thread as its content streams past, and settles it as soon as
// the content is done.
class InlinePipeline : public EntryPipeline, private ContentFeed
{
public:
    explicit InlinePipeline(Settled settled, PieceFailures failures = PieceFailures::FailTheEntry);

    void makeWayFor(const QByteArray &) override {}
    void createFailed(const SkippedEntry &skipped) override;
    ContentFeed &start(std::unique_ptr<EntryOutput> output, const DecodePlan &plan,
                       qint64 contentSize) override;
    void contentDone() override;
    void abandon() override;
    void finishAll() override {}

private:
    bool feed(const char *data, qint64 size) override;
    void finish() override;

    Settled settled;
    const PieceFailures pieceFailures;
    std::unique_ptr<EntryOutput> output;
    std::optional<InlineContent> content;
    qint64 storedSize = 0; // of the content being fed
    QByteArray heldBytes;  // kept from one entry to the next
};
