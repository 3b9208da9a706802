#include "archive/pipeline/memorybudget.h"

namespace {
// What the reading thread may hand out, and the reserve above it for jobs whose output grows.
constexpr qint64 InFlightBudget = 16 << 20;
constexpr qint64 GrowthReserve = 4 << 20;
} // namespace

MemoryBudget::MemoryBudget(int jobsAtOnce) : maxJobs(jobsAtOnce) {}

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

bool MemoryBudget::tryGrow(qint64 size)
{
    if (bytes + size > InFlightBudget + GrowthReserve)
        return false;
    bytes += size;
    return true;
}
