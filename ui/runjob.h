#pragma once

#include "archive/run/extractionsession.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

// One ExtractionSession run as a job of the window: the job owns the thread the session runs on
// and passes on what the session reports as signals of its own, on the job's thread. Everything
// the run reported has been delivered when finished() comes. Deleting a job stops its run and
// waits for its thread; nothing of that run arrives afterwards.
//
// What the run's thread hands over travels through one queue of the job's own, under a standard
// mutex, with one queued call to wake the job's thread: it arrives in the order it was made, and
// the order is one ThreadSanitizer can see (Qt's own locks are invisible to it).
class RunJob : public QObject
{
    Q_OBJECT

public:
    // Asked on the job's thread for an encrypted archive's password, while the run waits.
    using PasswordPrompt = std::function<std::optional<QString>()>;

    explicit RunJob(const ExtractionSession::Request &request, QObject *parent = nullptr);
    ~RunJob() override;

    void setPasswordPrompt(PasswordPrompt prompt) { passwordPrompt = std::move(prompt); }
    // Called on the run's thread (ExtractionSession::setEntryVisitor).
    void setEntryVisitor(ExtractionSession::EntryVisitor visitor);
    // From the run's thread: call runs on the job's thread, in order with the job's signals,
    // unless the job is gone by then.
    void post(std::function<void()> call);

    // Once only.
    void start();
    // Asks the run to stop at its next read (ExtractionSession::requestStop).
    // @return false when it comes too late and the run ends as it is.
    bool stop();
    bool isRunning() const { return thread != nullptr && !ended; }

    // What the run reported on its way, as far as it has been delivered here.
    bool walked() const { return walkBegan; }
    const QString &lastError() const { return lastErrorMessage; }
    const QString &outputFolder() const { return session.outputFolder(); }
    // What the run came to, once finished() has come.
    const RunOutcome &outcome() const { return ranTo; }

signals:
    void optionsLearned(const ArchiveOptions &options);
    void walkStarting();
    void progress(float percent);
    void progressFacts(const ProgressFacts &facts);
    void entryKept(const QString &path);
    void error(const QString &message);
    void logMessage(const QString &message);
    // The run's thread has ended. A slot that lets go of the job uses deleteLater().
    void finished(const RunOutcome &outcome);

private:
    struct PromptRelay;
    // On the run's thread: the prompt asked here, the run waiting for its answer.
    std::optional<QString> askPassword();
    // Runs report on this thread, in the order the run made them.
    // Runs what the run's thread has posted so far.
    Q_INVOKABLE void deliver();
    void threadEnded();

    ExtractionSession session;
    PasswordPrompt passwordPrompt;
    std::shared_ptr<PromptRelay> prompts;
    std::mutex posting; // guards posted, and hands over what the run wrote before it ended
    std::deque<std::function<void()>> posted;
    QThread *thread = nullptr;
    RunOutcome ranTo; // written by the run's thread, read here once it has ended
    bool ended = false;
    bool walkBegan = false;
    QString lastErrorMessage;
};
