/*
 * Counts bytes and jobs in flight against fixed limits, and predicts output size from the last
 * decoded job's expansion.
 */
#include "archive/memorybudget.h"

namespace {
constexpr qint64 InFlightBudget = 24 << 20;
constexpr qint64 FirstOutputCap = 64 << 10;
constexpr qint64 LargestOutputCap = 16 << 20;
constexpr qint64 MinExpectedOutput = 4 << 10;
} // namespace

MemoryBudget::MemoryBudget(int jobsAtOnce) : maxJobs(jobsAtOnce), cap(FirstOutputCap) {}

bool MemoryBudget::hasRoomFor(qint64 cost) const
{
    // With no bytes in flight any cost fits; otherwise a piece larger than the whole budget would
    // wait forever.
    return bytes == 0 || (bytes + cost <= InFlightBudget && jobs < maxJobs);
}

void MemoryBudget::takeJob(qint64 cost)
{
    bytes += cost;
    ++jobs;
}

void MemoryBudget::releaseJob(qint64 cost)
{
    bytes -= cost;
    --jobs;
}

void MemoryBudget::takeBytes(qint64 size)
{
    bytes += size;
}

void MemoryBudget::releaseBytes(qint64 size)
{
    bytes -= size;
}

void MemoryBudget::decoded(qint64 stored, qint64 produced)
{
    if (stored > 0)
        expansion = double(produced) / double(stored);
}

qint64 MemoryBudget::storedFor(qint64 output) const
{
    return expansion > 0 ? qint64(double(output) / expansion) : output;
}

qint64 MemoryBudget::expectedOutput(qint64 stored) const
{
    // At the initial expansion of 4, 1 KiB stored gives 8 KiB; 100 KiB would give 800 KiB but is
    // held to the first cap, 64 KiB.
    return qBound<qint64>(MinExpectedOutput, qint64(double(stored) * expansion * 2), cap);
}

void MemoryBudget::outgrown(qint64 produced)
{
    // An output of 100 KiB doubles a 64 KiB cap once, to 128 KiB.
    while (cap < LargestOutputCap && cap < produced)
        cap *= 2;
}
