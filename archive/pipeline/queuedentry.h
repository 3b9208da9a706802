#pragma once

#include "archive/output/entryoutput.h"
#include "archive/pipeline/piecejob.h"
#include "archive/pipeline/piecetally.h"
#include "decode/contentdecoder.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

// The lock the reading thread and the writing thread share, and the condition each waits on: the
// writing thread for a step posted, the reading thread for a step written or an entry finished.
// Each side wakes the other only when it waits, so that a run of small entries costs no system
// call for every hand-over.
struct PipelineLock
{
    std::mutex mutex;
    std::condition_variable toWriter;
    std::condition_variable toReader;
    bool writerWaiting = false; // guarded by the mutex
    bool readerWaiting = false; // guarded by the mutex
    // Entries in flight whose output is still open; guarded by the mutex. Whoever closes one
    // (outputClosed) wakes the reading thread if it waits.
    std::size_t openOutputs = 0;

    // Called with the mutex held.
    void outputClosed()
    {
        --openOutputs;
        if (readerWaiting)
            toReader.notify_one();
    }
};

// One entry on its way from the reading thread, through the workers, to the writing thread.
struct QueuedEntry
{
    // A batch of pieces handed to a worker.
    struct Job
    {
        std::future<PieceResult> result;
        // Kept to decode what is left again, streaming, if the output outgrew what a job may hold.
        std::shared_ptr<const PieceBatch> batch;
        qint64 cost = 0;
    };

    QueuedEntry(std::unique_ptr<EntryOutput> entryOutput, const DecodePlan &decodePlan,
                const QByteArray &pathKey, qint64 storedSize, PieceFailures pieceFailures)
        : output(std::move(entryOutput)), plan(decodePlan), key(pathKey), contentSize(storedSize),
          failures(pieceFailures)
    {
    }

    // Written and finished by the writing thread; touched by the reading thread only once finished.
    const std::unique_ptr<EntryOutput> output;
    const DecodePlan plan;
    const QByteArray key; // the output's same-path key; empty when nothing is written at a path
    const qint64 contentSize;
    const PieceFailures failures; // the pipeline's

    // The tally of the pieces decoded by workers, kept by the writing thread alone.
    PieceTally jobPieces;

    // Guarded by the pipeline's lock.
    std::deque<Job> jobs;
    bool failed = false;
    QString error;
    QString framingError;
    bool abandoned = false;
    // DropThePiece: the tally of the pieces the reading thread saw and decoded itself, and of the
    // framing; given once the content is done.
    PieceTally readPieces;
    bool finished = false; // settled by the writing thread
    EntrySettled settled;

    // Writing thread only: what became of an entry its one job wrote and finished on a worker.
    std::optional<EntrySettled> settledOnWorker;
};
