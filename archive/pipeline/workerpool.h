#pragma once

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
// thread. So whoever submits wakes a thread only when none is on its way already, and a thread
// that takes a task while more wait wakes the next one: the wake-ups of a burst are paid by the
// threads that run it.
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
    // Takes the next task, under the lock, which it gives up; wakes the next thread when more
    // tasks wait.
    std::function<void()> takeTask(std::unique_lock<std::mutex> &lock);

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    int sleeping = 0; // threads waiting for a task
    int waking = 0;   // threads woken that have not looked at the queue yet
    bool stopping = false;
    std::vector<std::thread> threads;
};
