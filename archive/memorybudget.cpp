#include "archive/memorybudget.h"

namespace {
constexpr qint64 InFlightBudget = 24 << 20;
constexpr qint64 FirstOutputCap = 64 << 10;
constexpr qint64 LargestOutputCap = 16 << 20;
} // namespace

MemoryBudget::MemoryBudget(int jobsAtOnce) : maxJobs(jobsAtOnce), cap(FirstOutputCap) {}

bool MemoryBudget::hasRoomFor(qint64 cost) const
{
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

void MemoryBudget::outgrown(qint64 produced)
{
    while (cap < LargestOutputCap && cap < produced)
        cap *= 2;
}
