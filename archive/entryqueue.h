#pragma once

#include "archive/entryheader.h"
#include "archive/piecejob.h"
#include "archive/walkoutcome.h"
#include "archive/workerpool.h"
#include "decode/contentdecoder.h"
#include "decode/framingwalker.h"

#include <QFile>
#include <QHash>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Entries whose pieces are decoded by worker threads while the archive is read on. A writing thread
// takes the decoded pieces in archive order, writes them and closes each file; the reading thread
// reports the messages in that same order, exactly as a single-threaded walk would. The work in
// flight is capped, so memory stays bounded.
class EntryQueue
{
public:
    struct Entry;

    EntryQueue(int workers, std::function<void(const QString &)> report);
    ~EntryQueue();

    // An entry whose output file could not be created: its message, after everything before it.
    void reportCreateFailure(const SkippedEntry &skipped);
    // A new entry at the back; output is null when nothing is written (a test run).
    Entry &push(const EntryHeader &header, std::unique_ptr<QFile> output, const QString &outputPath,
                const DecodePlan &plan);
    // Where the walker hands the pieces of the back entry.
    PieceHandler &pieces(Entry &entry);
    // The framing of the entry's content is broken; reported unless a piece before failed.
    void framingFailed(Entry &entry, const QString &error);
    // All of the entry's content has been read.
    void contentDone(Entry &entry);
    // The content could not be read: the entry is closed without a message.
    void abandon(Entry &entry);

    // Finishes the entries at the front whose work is done, without waiting.
    void finishReady();
    // Waits for everything and finishes it.
    void finishAll();

    bool writesTo(const QString &outputPath) const;
    // The entries skipped so far, in archive order; handed over once.
    QVector<SkippedEntry> takeSkipped();

private:
    class Handler;

    // A counting semaphore: how many decoders of one kind may run at once.
    class Slots
    {
    public:
        explicit Slots(int count) : free(count) {}
        // Holds a slot for its lifetime; a null Slots holds nothing.
        class Held
        {
        public:
            explicit Held(Slots *owner);
            ~Held();
            Held(const Held &) = delete;
            Held &operator=(const Held &) = delete;

        private:
            Slots *limit;
        };

    private:
        std::mutex mutex;
        std::condition_variable released;
        int free;
    };

    // One step for the writing thread: write out the oldest job of an entry, or finish it.
    class QueuedSink;
    struct Step
    {
        Entry *entry;
        enum Kind
        {
            Job,
            Bytes,
            Failure,
            Finish
        } kind;
        QByteArray bytes; // Bytes: decoded on the reading thread
        QString error;    // Failure: found on the reading thread
    };

    void enqueueBytes(Entry &entry, const QByteArray &bytes);
    void enqueueFailure(Entry &entry, const QString &error);
    void write();
    void writeBytes(Entry &entry, const QByteArray &bytes);
    void writeJob(Entry &entry);
    void finalize(Entry &entry);
    // Reports, in order, the entries the writing thread has finished.
    void reportFinished(std::unique_lock<std::mutex> &lock);
    void waitUntil(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done);
    void waitForRoom(qint64 cost);
    // @return the bytes it produced.
    qint64 decodeInline(Entry &entry, const QByteArray &stored);
    void fail(Entry &entry, const QString &error);
    static QString keyOf(const QString &outputPath);

    std::function<void(const QString &)> report;
    QHash<QString, int> outputs; // reading thread only
    int maxJobs;
    Slots bzip2Decoders;
    WorkerPool pool;

    // Shared with the writing thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Entry>> entries;
    std::deque<Step> steps;
    qint64 outputCap;
    qint64 inFlightBytes = 0;
    int inFlightJobs = 0;
    QVector<SkippedEntry> skipped;
    bool stopping = false;
    std::thread writer; // last: started once everything above exists
};
