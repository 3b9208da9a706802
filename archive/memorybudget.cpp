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

void MemoryBudget::outgrown(qint64 produced)
{
    while (cap < LargestOutputCap && cap < produced)
        cap *= 2;
}

DecoderSlots::Held::Held(DecoderSlots *owner) : limit(owner)
{
    if (!limit)
        return;
    std::unique_lock<std::mutex> lock(limit->mutex);
    limit->released.wait(lock, [this] { return limit->free > 0; });
    --limit->free;
}

DecoderSlots::Held::~Held()
{
    if (!limit)
        return;
    {
        std::lock_guard<std::mutex> lock(limit->mutex);
        ++limit->free;
    }
    limit->released.notify_one();
}
