#pragma once

#include "decode/compressiontype.h"

#include <QtGlobal>

// The output the chunks of one content are expected to give: the codec's estimate until a job of
// the content has decoded, then what the content's own chunks gave. Learnt per content, so that
// the entries before it (small files of another kind) do not mislead it. It has no lock of its
// own: the pipeline's lock guards it.
class OutputEstimate
{
public:
    explicit OutputEstimate(CompressionType type);

    // A job of this many stored bytes gave this much output.
    void decoded(qint64 stored, qint64 produced);
    // The stored bytes expected to give this much output.
    qint64 storedFor(qint64 output) const;
    // The output expected of this many stored bytes, with a margin, at least a few KiB.
    qint64 expectedOutput(qint64 stored) const;

private:
    double expansion; // output bytes per stored byte
};
