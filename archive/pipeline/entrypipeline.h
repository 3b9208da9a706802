#pragma once

#include "archive/output/entryoutput.h"
#include "archive/pipeline/piecefailures.h"
#include "decode/contentdecoder.h"

#include <functional>
#include <memory>

// Takes one content's stored bytes as the walk reads them.
class ContentFeed
{
public:
    virtual ~ContentFeed() = default;

    // @return false once the content is found broken: the rest of it is read past, unfed.
    virtual bool feed(const char *data, qint64 size) = 0;
    // Everything was fed.
    virtual void finish() = 0;
};

// Where the walk hands its entries, one after another: their content is decoded into their outputs,
// and what became of each is reported on the reading thread, in archive order. The one-thread and
// the many-thread pipelines differ only in where the pieces are decoded.
class EntryPipeline
{
public:
    using Settled = std::function<void(const EntrySettled &)>;

    virtual ~EntryPipeline() = default;

    // Called before an entry's output is created: a later entry of the same path overwrites an
    // earlier one, which is finished first.
    // key is the output's same-file key (OutputPlace::key); empty when nothing is written at a
    // path.
    virtual void makeWayFor(const QByteArray &key) = 0;
    // An entry whose output could not be created: reported after everything before it.
    virtual void createFailed(const SkippedEntry &skipped) = 0;
    // Starts an entry whose output was created. @return what takes its stored content.
    virtual ContentFeed &start(std::unique_ptr<EntryOutput> output, const DecodePlan &plan,
                               qint64 contentSize) = 0;
    // The whole content has been fed.
    virtual void contentDone() = 0;
    // The content could not be read: the output is closed as it stands, and nothing reported.
    virtual void abandon() = 0;
    // Settles and reports everything started.
    virtual void finishAll() = 0;
};
