#include "ui/runjob.h"

#include <QThread>

#include <condition_variable>

// A prompt's answer goes from the job's thread to the run's, which waits for it. A job deleted
// while the run waits closes the relay: the run gets no password and its thread can end.
struct RunJob::PromptRelay
{
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    bool answered = false;
    std::optional<QString> answer;
};

RunJob::RunJob(const ExtractionSession::Request &request, QObject *parent)
    : QObject(parent), session(request), prompts(std::make_shared<PromptRelay>())
{
    // The session reports on the run's thread; each report is posted here, in the order made.
    connect(
        &session, &ExtractionSession::optionsLearned, this,
        [this](const ArchiveOptions &options) {
            post([this, options] { emit optionsLearned(options); });
        },
        Qt::DirectConnection);
    connect(
        &session, &ExtractionSession::walkStarting, this,
        [this] {
            post([this] {
                walkBegan = true;
                emit walkStarting();
            });
        },
        Qt::DirectConnection);
    connect(
        &session, &ExtractionSession::progress, this,
        [this](float percent) { post([this, percent] { emit progress(percent); }); },
        Qt::DirectConnection);
    connect(
        &session, &ExtractionSession::progressFacts, this,
        [this](const ProgressFacts &facts) { post([this, facts] { emit progressFacts(facts); }); },
        Qt::DirectConnection);
    connect(
        &session, &ExtractionSession::entryKept, this,
        [this](const QString &path) { post([this, path] { emit entryKept(path); }); },
        Qt::DirectConnection);
    connect(
        &session, &ExtractionSession::error, this,
        [this](const QString &message) {
            post([this, message] {
                lastErrorMessage = message;
                emit error(message);
            });
        },
        Qt::DirectConnection);
    connect(
        &session, &ExtractionSession::logMessage, this,
        [this](const QString &message) { post([this, message] { emit logMessage(message); }); },
        Qt::DirectConnection);
    session.setPasswordSource([this] { return askPassword(); });
}

RunJob::~RunJob()
{
    if (!thread)
        return;
    {
        const std::lock_guard<std::mutex> lock(prompts->mutex);
        prompts->closed = true;
    }
    prompts->changed.notify_all();
    session.requestStop();
    thread->wait();
    delete thread;
    // What the run's thread wrote is seen here before it is destroyed.
    const std::lock_guard<std::mutex> lock(posting);
    posted.clear();
}

void RunJob::setEntryVisitor(ExtractionSession::EntryVisitor visitor)
{
    session.setEntryVisitor(std::move(visitor));
}

void RunJob::start()
{
    if (thread)
        return;
    thread = QThread::create([this] {
        RunOutcome outcome = session.run();
        // Last under the lock: everything the run wrote is seen once the lock is taken here.
        const std::lock_guard<std::mutex> lock(posting);
        ranTo = std::move(outcome);
    });
    // Emitted on the run's thread after its last report: delivered here after all of them.
    connect(thread, &QThread::finished, this, &RunJob::threadEnded);
    thread->start();
}

bool RunJob::stop()
{
    return session.requestStop();
}

void RunJob::post(std::function<void()> call)
{
    const std::lock_guard<std::mutex> lock(posting);
    // One wake-up for a batch: the calls posted after it, before it is handled, go with it.
    if (posted.empty())
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    posted.push_back(std::move(call));
}

void RunJob::deliver()
{
    // One call at a time: a call that opens a dialog lets later wake-ups in, and they go on in
    // order from there.
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard<std::mutex> lock(posting);
            if (posted.empty())
                return;
            call = std::move(posted.front());
            posted.pop_front();
        }
        call();
    }
}

void RunJob::threadEnded()
{
    thread->wait();
    deliver();
    ended = true;
    emit finished(ranTo);
}

std::optional<QString> RunJob::askPassword()
{
    const std::shared_ptr<PromptRelay> relayed = prompts;
    {
        const std::lock_guard<std::mutex> lock(relayed->mutex);
        if (relayed->closed)
            return std::nullopt;
        relayed->answered = false;
    }
    post([relayed, prompt = passwordPrompt] {
        std::optional<QString> given = prompt ? prompt() : std::nullopt;
        const std::lock_guard<std::mutex> lock(relayed->mutex);
        relayed->answer = std::move(given);
        relayed->answered = true;
        relayed->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(relayed->mutex);
    relayed->changed.wait(lock, [&] { return relayed->answered || relayed->closed; });
    return relayed->answered ? relayed->answer : std::nullopt;
}
