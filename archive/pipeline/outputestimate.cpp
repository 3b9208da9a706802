#include "archive/pipeline/outputestimate.h"

#include "decode/codecprofile.h"

namespace {
constexpr qint64 MinExpectedOutput = 4 << 10;
// Chunks of one content vary: a job charged a quarter more than the last one gave seldom grows.
constexpr double Margin = 1.25;
} // namespace

OutputEstimate::OutputEstimate(CompressionType type) : expansion(codecProfile(type).expansion) {}

void OutputEstimate::decoded(qint64 stored, qint64 produced)
{
    if (stored > 0)
        expansion = qMax(double(produced) / double(stored), 1e-3);
}

qint64 OutputEstimate::storedFor(qint64 output) const
{
    return qint64(double(output) / expansion);
}

qint64 OutputEstimate::expectedOutput(qint64 stored) const
{
    return qMax(MinExpectedOutput, qint64(double(stored) * expansion * Margin));
}
