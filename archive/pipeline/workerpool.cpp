/*
 * Worker threads share one queue: they take a task under the mutex but run it outside, so that a
 * long task holds up neither enqueue nor the other threads. Destruction sets stopping, wakes them
 * all and joins them.
 */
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
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (first)
            tasks.push_front(std::move(task));
        else
            tasks.push_back(std::move(task));
    }
    wake.notify_one();
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !tasks.empty(); });
            // Reached with an empty queue only when stopping, so tasks still queued are run before
            // the threads leave.
            if (tasks.empty())
                return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
    }
}
