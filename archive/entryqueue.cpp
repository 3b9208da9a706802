/*
 * Keeps entries in archive order while their content is decoded elsewhere, and reports each
 * through the settled callback once everything before it is done. A caller runs makeWayFor, start,
 * feeds the returned router, then calls contentDone or abandon. The lock guards the entries, but
 * outputs, key and keyPath are used without it, so these calls must all come from one thread. That
 * thread also does the reporting, whenever it waits or calls finishReady.
 */
#include "archive/entryqueue.h"

#include <QDir>

namespace {
// Entries waiting their turn keep their output file open; bound how many.
constexpr std::size_t MaxWaitingEntries = 256;

// Every output path of a walk starts with the same destination and stays below it, so its lexical
// cleaning names one file exactly as the absolute cleaned path would, without asking the system
// for the working folder.
QString sameFileKey(const QString &outputPath)
{
    return QDir::cleanPath(outputPath);
}
} // namespace

// The budget's limit grows with the workers: 4 of them give 32.
EntryQueue::EntryQueue(int workers, Settled onSettled)
    : settled(std::move(onSettled)), budget(8 * workers), pool(workers), writer(sync, budget),
      router(sync, budget, pool, writer, [this](qint64 cost) { waitForRoom(cost); })
{
}

EntryQueue::~EntryQueue() = default;

void EntryQueue::makeWayFor(const QString &outputPath)
{
    keyPath = outputPath;
    key = outputPath.isEmpty() ? QString() : sameFileKey(outputPath);
    // An earlier entry with the same path may still be writing, so it is finished before the file
    // is opened again.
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
    // makeWayFor has usually computed the key for this path already; it is cleaned again just when
    // the path differs.
    if (output->path() != keyPath) {
        keyPath = output->path();
        key = keyPath.isEmpty() ? QString() : sameFileKey(keyPath);
    }
    if (!key.isEmpty())
        ++outputs[key];
    auto entry = std::make_unique<QueuedEntry>(std::move(output), plan, key);
    // The entry stays at the same address when its pointer moves into the queue, so this reference
    // remains valid until it is reported.
    QueuedEntry &pushed = *entry;
    {
        std::unique_lock<std::mutex> lock(sync.mutex);
        waitUntil(lock, [this] { return entries.size() < MaxWaitingEntries; });
        entries.push_back(std::move(entry));
    }
    // Called with the lock released, because the router can call back into waitForRoom, which
    // takes the same lock.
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
        // Reporting comes before the test because it removes entries, which may be what the
        // condition waits for. It can release the lock for a while, so done is tested afterwards,
        // with the lock held again.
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
    // A finished entry behind an unfinished one stays: if the first of two is still decoding, the
    // second is not reported yet.
    while (!entries.empty() && entries.front()->finished) {
        std::unique_ptr<QueuedEntry> entry = std::move(entries.front());
        entries.pop_front();
        // The entry has left the queue, so the callback and its destruction can run without
        // blocking the other threads.
        lock.unlock();
        // Two queued entries with one path count 2, and the key stays until the second is
        // reported.
        if (!entry->key.isEmpty() && --outputs[entry->key] == 0)
            outputs.remove(entry->key);
        settled(entry->settled);
        entry.reset();
        lock.lock();
    }
}
