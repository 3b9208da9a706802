#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads running tasks in the order they were submitted. The standard library's
// primitives keep it visible to ThreadSanitizer, which cannot see into Qt's own locks.
//
// Waking a sleeping thread costs the waker tens of microseconds on a virtual machine (an interrupt
// sent to another core), and the thread that submits is the one every other waits on: the reading
// thread. So a thread that runs dry spins a short while before it sleeps, and a thread that takes
// a task while others sleep wakes one of them to spin in its place. Whoever submits wakes a thread
// only when none is spinning, and then hands it the spinning, so that what it submits next while
// that thread wakes wakes nobody.
class WorkerPool
{
public:
    explicit WorkerPool(int threads);
    // Runs what is still queued, then joins the threads.
    ~WorkerPool();

    template <typename Task> auto submit(Task task) -> std::future<decltype(task())>
    {
        return submitAt(std::move(task), false);
    }
    // As submit, but ahead of every task still queued: for work something already waits on.
    template <typename Task> auto submitFirst(Task task) -> std::future<decltype(task())>
    {
        return submitAt(std::move(task), true);
    }

private:
    template <typename Task> auto submitAt(Task task, bool first) -> std::future<decltype(task())>
    {
        using Result = decltype(task());
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = packaged->get_future();
        enqueue([packaged] { (*packaged)(); }, first);
        return result;
    }
    void enqueue(std::function<void()> task, bool first);
    void work();
    // Takes the next task; under the lock, which it gives up. Wakes a sleeping thread when tasks
    // are left or nobody would be spinning.
    std::function<void()> takeTask(std::unique_lock<std::mutex> &lock);
    // Wakes a sleeping thread to spin, unless one spins already or nobody sleeps; under the lock.
    // @return whether the caller is to notify, once it has let go of the lock.
    bool handOverSpinning(bool evenIfSpinning);
    // Until a task is queued or the spin time has passed.
    void spinForTask() const;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // The number of tasks queued, which a spinning thread reads without the lock.
    std::atomic<std::size_t> queued{0};
    // Guarded by the lock: threads spinning or woken to spin, threads asleep, and the wake-ups
    // sent to make a sleeping thread spin that no thread has taken yet.
    int spinning = 0;
    int sleeping = 0;
    int wakesToSpin = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};
