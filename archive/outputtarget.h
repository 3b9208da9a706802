#pragma once

#include "decode/bytesink.h"

#include <QString>

#include <memory>

// One output being written: where its decoded bytes go and how it ends.
class OutputFile
{
public:
    virtual ~OutputFile() = default;

    virtual ByteSink &sink() = 0;
    // Writes out what is held back and closes. @return false when any write failed; the output is
    // then gone, so that nothing cut short looks whole.
    virtual bool keep() = 0;
    // The failed write of keep() found no space left.
    virtual bool outOfSpace() const { return false; }
    // Empties and closes: nothing of a content that failed to decode is kept.
    virtual void cutBack() = 0;
    // Closes as it stands, what is held back unwritten: the content could not be read.
    virtual void abandon() = 0;
};

// Where the outputs of one run are created.
class OutputTarget
{
public:
    virtual ~OutputTarget() = default;

    // @return null when the output cannot be created.
    virtual std::unique_ptr<OutputFile> create(const QString &outputPath) = 0;
};

// Creates each output as a file at its path, truncating what was there.
class DiskTarget : public OutputTarget
{
public:
    std::unique_ptr<OutputFile> create(const QString &outputPath) override;
};

// Creates outputs that drop their bytes, whatever the path: a run that only decodes.
class DiscardTarget : public OutputTarget
{
public:
    std::unique_ptr<OutputFile> create(const QString &outputPath) override;
};
