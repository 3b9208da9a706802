#include "archive/pipeline/workerpool.h"

#include <chrono>

namespace {
// How long a thread that ran dry waits, awake, for the next task: about the time the reading
// thread takes to read and hand over a job or two.
constexpr std::chrono::microseconds SpinTime(50);
// Threads spinning at once: more would only take the cores the others decode on, which a virtual
// machine's cores may share.
constexpr int MaxSpinning = 1;

void relaxCore()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

WorkerPool::WorkerPool(int count)
{
    threads.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread &thread : threads)
        thread.join();
}

void WorkerPool::enqueue(std::function<void()> task, bool first)
{
    bool notify;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (first)
            tasks.push_front(std::move(task));
        else
            tasks.push_back(std::move(task));
        queued.store(tasks.size(), std::memory_order_relaxed);
        notify = handOverSpinning(false);
    }
    if (notify)
        wake.notify_one();
}

bool WorkerPool::handOverSpinning(bool evenIfSpinning)
{
    if (sleeping <= wakesToSpin || (spinning > 0 && !evenIfSpinning))
        return false;
    ++wakesToSpin;
    ++spinning;
    return true;
}

std::function<void()> WorkerPool::takeTask(std::unique_lock<std::mutex> &lock)
{
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    queued.store(tasks.size(), std::memory_order_relaxed);
    const bool notify = handOverSpinning(!tasks.empty());
    lock.unlock();
    if (notify)
        wake.notify_one();
    return task;
}

void WorkerPool::spinForTask() const
{
    const auto until = std::chrono::steady_clock::now() + SpinTime;
    while (queued.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
        relaxCore();
}

void WorkerPool::work()
{
    // Counted in `spinning`, by this thread or by the one that woke it to spin.
    bool spinner = false;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (tasks.empty() && !stopping && (spinner || spinning < MaxSpinning)) {
            if (!spinner)
                ++spinning;
            lock.unlock();
            spinForTask();
            lock.lock();
            --spinning;
            spinner = false;
        }
        while (tasks.empty() && !stopping) {
            ++sleeping;
            wake.wait(lock);
            --sleeping;
            if (wakesToSpin > 0) {
                --wakesToSpin;
                spinner = true;
                break;
            }
        }
        if (spinner && tasks.empty() && !stopping)
            continue;
        if (spinner) {
            --spinning;
            spinner = false;
        }
        if (tasks.empty())
            return;
        std::function<void()> task = takeTask(lock);
        task();
        task = nullptr; // what the task holds goes before the lock is taken again
        lock.lock();
    }
}
