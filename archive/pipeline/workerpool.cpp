#include "archive/pipeline/workerpool.h"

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
        // A thread on its way takes this task, or wakes the next for it.
        notify = waking == 0 && sleeping > 0;
        if (notify)
            ++waking;
    }
    if (notify)
        wake.notify_one();
}

std::function<void()> WorkerPool::takeTask(std::unique_lock<std::mutex> &lock)
{
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    const bool notify = !tasks.empty() && sleeping > waking;
    if (notify)
        ++waking;
    lock.unlock();
    if (notify)
        wake.notify_one();
    return task;
}

void WorkerPool::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        while (tasks.empty() && !stopping) {
            ++sleeping;
            wake.wait(lock);
            --sleeping;
            // Woken on purpose or not, this thread now looks at the queue for whoever was meant.
            if (waking > 0)
                --waking;
        }
        if (tasks.empty())
            return;
        std::function<void()> task = takeTask(lock);
        task();
        task = nullptr; // what the task holds goes before the lock is taken again
        lock.lock();
    }
}
