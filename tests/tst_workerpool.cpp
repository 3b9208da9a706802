// The pool that decodes a run's jobs: every task runs once and its result reaches its future,
// tasks run in the order submitted (those submitted first ahead), what is queued when the pool
// goes still runs, and threads that sleep and wake one another lose no task, whether tasks come in
// bursts, one at a time after the threads have gone to sleep, or from other tasks.

#include "archive/pipeline/workerpool.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {
// Long enough for no healthy pool to need it: a task lost by the pool fails the test rather
// than hanging it.
constexpr std::chrono::seconds LostTask(60);

bool ready(std::future<int> &future)
{
    return future.wait_for(LostTask) == std::future_status::ready;
}
} // namespace

class TestWorkerPool : public QObject
{
    Q_OBJECT

private slots:
    void everyTaskRunsOnce_data();
    void everyTaskRunsOnce();
    void oneThreadKeepsTheOrderSubmitted();
    void queuedTasksRunBeforeThePoolGoes();
    void tasksSubmittedFromTasksRun();
};

void TestWorkerPool::everyTaskRunsOnce_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("submitters");
    // Microseconds between one submitter's tasks: none makes bursts that queue up, which the
    // threads wake one another for; a longer pause lets every thread sleep between tasks, so that
    // each task must wake one.
    QTest::addColumn<int>("pause");
    QTest::addColumn<int>("tasks");

    QTest::newRow("one thread, a burst") << 1 << 1 << 0 << 5000;
    QTest::newRow("two threads, a burst") << 2 << 1 << 0 << 5000;
    QTest::newRow("eight threads, a burst") << 8 << 1 << 0 << 5000;
    QTest::newRow("eight threads, three submitters") << 8 << 3 << 0 << 3000;
    QTest::newRow("four threads, a task now and then") << 4 << 1 << 300 << 200;
    QTest::newRow("eight threads, two submitters now and then") << 8 << 2 << 150 << 200;
    QTest::newRow("fifteen threads, tasks as a reader hands them") << 15 << 1 << 20 << 2000;
}

void TestWorkerPool::everyTaskRunsOnce()
{
    QFETCH(int, threads);
    QFETCH(int, submitters);
    QFETCH(int, pause);
    QFETCH(int, tasks);

    const auto taskCount = std::size_t(submitters) * std::size_t(tasks);
    std::vector<std::atomic<int>> runs(taskCount);
    std::vector<std::vector<std::future<int>>> results(static_cast<std::size_t>(submitters));
    {
        WorkerPool pool(threads);
        std::vector<std::thread> submitting;
        submitting.reserve(std::size_t(submitters));
        for (int s = 0; s < submitters; ++s)
            submitting.emplace_back([&, s] {
                for (int t = 0; t < tasks; ++t) {
                    const int slot = s * tasks + t;
                    results[std::size_t(s)].push_back(pool.submit([&runs, slot] {
                        runs[std::size_t(slot)].fetch_add(1);
                        return slot;
                    }));
                    if (pause > 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(pause));
                }
            });
        for (std::thread &thread : submitting)
            thread.join();
        for (int s = 0; s < submitters; ++s)
            for (int t = 0; t < tasks; ++t) {
                std::future<int> &result = results[std::size_t(s)][std::size_t(t)];
                QVERIFY2(ready(result), qPrintable(QStringLiteral("task %1 of %2").arg(t).arg(s)));
                QCOMPARE(result.get(), s * tasks + t);
            }
    }
    for (std::size_t slot = 0; slot < runs.size(); ++slot)
        QCOMPARE(runs[slot].load(), 1);
}

void TestWorkerPool::oneThreadKeepsTheOrderSubmitted()
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> order;
    std::vector<std::future<int>> results;
    {
        WorkerPool pool(1);
        std::promise<void> started;
        std::future<void> running = started.get_future();
        results.push_back(pool.submit([&] {
            started.set_value();
            released.wait();
            return 0;
        }));
        running.wait();
        // The thread is held in the first task while the rest queue behind it.
        for (int task = 1; task <= 4; ++task)
            results.push_back(pool.submit([&order, task] {
                order.push_back(task);
                return task;
            }));
        results.push_back(pool.submitFirst([&order] {
            order.push_back(9);
            return 9;
        }));
        release.set_value();
        for (std::future<int> &result : results)
            QVERIFY(ready(result));
    }
    QCOMPARE(order, (std::vector<int>{9, 1, 2, 3, 4}));
}

void TestWorkerPool::queuedTasksRunBeforeThePoolGoes()
{
    std::atomic<int> ran{0};
    std::promise<void> release;
    {
        WorkerPool pool(2);
        std::shared_future<void> released = release.get_future().share();
        for (int held = 0; held < 2; ++held)
            pool.submit([released] { released.wait(); });
        for (int task = 0; task < 100; ++task)
            pool.submit([&ran] { ran.fetch_add(1); });
        release.set_value();
    }
    QCOMPARE(ran.load(), 100);
}

void TestWorkerPool::tasksSubmittedFromTasksRun()
{
    // A job whose output outgrew it hands the rest of its batch back to the pool, ahead of the
    // queue, from the worker it runs on.
    std::vector<std::future<int>> inner(500);
    std::vector<std::future<int>> outer;
    {
        WorkerPool pool(4);
        for (int task = 0; task < 500; ++task)
            outer.push_back(pool.submit([&pool, &inner, task] {
                inner[std::size_t(task)] = pool.submitFirst([task] { return task * 2; });
                return task;
            }));
        for (int task = 0; task < 500; ++task) {
            QVERIFY(ready(outer[std::size_t(task)]));
            QCOMPARE(outer[std::size_t(task)].get(), task);
            QVERIFY(ready(inner[std::size_t(task)]));
            QCOMPARE(inner[std::size_t(task)].get(), task * 2);
        }
    }
}

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "tst_workerpool.moc"
