#include "archive/pipeline/entryqueue.h"

#include <dirent.h>
#include <sys/resource.h>

namespace {
// Entries whose output is still open keep a file descriptor each; bound how many.
constexpr std::size_t MaxOpenOutputs = 256;
// Entries finished out of order (their output closed) wait to be reported in order; they hold
// only their report, a few hundred bytes.
constexpr std::size_t MaxQueuedEntries = 4096;
// Descriptors left to everything else while entries wait: the walk through folders, the
// application's own, and whatever a library opens on the way.
constexpr std::size_t DescriptorHeadroom = 16;

// The names in /proc/self/fd: the open descriptors, the listing's own, "." and "..". Read with
// readdir, as a QDir listing of it stats every name and costs a walk far more than its count.
std::size_t descriptorsListed()
{
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    std::size_t count = 0;
    while (::readdir(folder))
        ++count;
    ::closedir(folder);
    return count;
}

// As many waiting entries as the descriptor limit leaves room for, beside those already open.
std::size_t waitingEntriesAllowed()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return MaxOpenOutputs;
    const std::size_t used = descriptorsListed() + DescriptorHeadroom;
    if (limit.rlim_cur <= used)
        return 1;
    return std::min<std::size_t>(MaxOpenOutputs, limit.rlim_cur - used);
}
} // namespace

EntryQueue::EntryQueue(int workers, Settled onSettled, PieceFailures failures)
    : settled(std::move(onSettled)), pieceFailures(failures), maxOpen(waitingEntriesAllowed()),
      budget(8 * workers), pool(workers), writer(sync, budget),
      router(sync, budget, pool, writer, [this](qint64 cost) { waitForRoom(cost); })
{
}

EntryQueue::~EntryQueue() = default;

void EntryQueue::makeWayFor(const QByteArray &key)
{
    if (!key.isEmpty() && outputs.contains(key))
        finishAll();
}

void EntryQueue::createFailed(const SkippedEntry &skipped)
{
    finishAll();
    settled({false, skipped});
}

ContentFeed &EntryQueue::start(std::unique_ptr<EntryOutput> output, const DecodePlan &plan,
                               qint64 contentSize)
{
    const QByteArray key = output->key();
    if (!key.isEmpty())
        ++outputs[key];
    auto entry =
        std::make_unique<QueuedEntry>(std::move(output), plan, key, contentSize, pieceFailures);
    QueuedEntry &pushed = *entry;
    {
        std::unique_lock<std::mutex> lock(sync.mutex);
        waitUntil(lock, [this] {
            return sync.openOutputs < maxOpen && entries.size() < MaxQueuedEntries;
        });
        ++sync.openOutputs;
        entries.push_back(std::move(entry));
    }
    router.start(pushed, contentSize);
    return router;
}

void EntryQueue::contentDone()
{
    router.contentDone();
    finishReady();
}

void EntryQueue::abandon()
{
    router.abandon();
}

void EntryQueue::finishReady()
{
    std::unique_lock<std::mutex> lock(sync.mutex);
    reportFinished(lock);
}

void EntryQueue::finishAll()
{
    std::unique_lock<std::mutex> lock(sync.mutex);
    waitUntil(lock, [this] { return entries.empty(); });
}

void EntryQueue::waitForRoom(qint64 cost)
{
    std::unique_lock<std::mutex> lock(sync.mutex);
    waitUntil(lock, [this, cost] { return budget.hasRoomFor(cost); });
}

void EntryQueue::waitUntil(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done)
{
    for (;;) {
        reportFinished(lock);
        if (done())
            return;
        writer.wakeIfWaiting();
        sync.readerWaiting = true;
        sync.toReader.wait(lock);
        sync.readerWaiting = false;
    }
}

void EntryQueue::reportFinished(std::unique_lock<std::mutex> &lock)
{
    while (!entries.empty() && entries.front()->finished) {
        std::unique_ptr<QueuedEntry> entry = std::move(entries.front());
        entries.pop_front();
        lock.unlock();
        if (!entry->key.isEmpty() && --outputs[entry->key] == 0)
            outputs.remove(entry->key);
        settled(entry->settled);
        entry.reset();
        lock.lock();
    }
}
