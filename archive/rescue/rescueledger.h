#pragma once

#include "archive/output/entryoutput.h"
#include "archive/rescue/rescueaccount.h"
#include "archive/run/walkoutcome.h"
#include "archive/run/walksettings.h"

#include <QHash>
#include <QVector>

#include <deque>

class BackupFile;

// What the rescue walk finds, put into its account, its counts and its messages in archive order.
// An entry handed to the pipeline is told once the pipeline reports it settled, and whatever the
// walk found after it waits until then: at many threads the account, the counts and the messages
// are those of one thread. Once an entry finds the disk full, nothing after it counts, as on one
// thread, where the walk ends there.
class RescueLedger
{
public:
    RescueLedger(BackupFile &archive, const EntryReports &entryReports,
                 RescueAccount &rescueAccount, WalkOutcome &walkOutcome);

    // Why an entry written as stored may not be what was backed up.
    enum class Doubt
    {
        None,
        Unframed,  // not framed as the options say: taken as stored against them
        NoOptions, // the options cannot be read, and nothing showed how it is encoded
    };

    // An entry handed to the pipeline, or whose output could not be created (the pipeline reports
    // that too). entry holds what its header says; reason "cut off" when cut off.
    void entryStarted(const RescuedEntry &entry, bool cutOff, bool stored,
                      Doubt doubt = Doubt::None);
    // The entry started last could not be read to its end: nothing is told of it.
    void abandonLast();
    // The pipeline's report of the oldest entry started and not yet reported.
    void settled(const EntrySettled &report);
    // An entry lost without going through the pipeline.
    void entryLost(const RescuedEntry &entry, bool stored);
    void rangeSkipped(const SkippedRange &range);
    // An entry the selection did not choose.
    void passedOver();
    // The walk is over: the entries in part that a later entry replaced leave the account.
    void finish();

private:
    struct Found
    {
        enum Kind
        {
            Started,
            Lost,
            Skipped,
            PassedOver
        };
        Kind kind;
        RescuedEntry entry;
        bool cutOff = false;
        bool stored = false;
        bool abandoned = false;
        Doubt doubt = Doubt::None;
        SkippedRange range{};
    };

    void note(Found found);
    void apply(const Found &found, const EntrySettled *report);
    void lose(RescuedEntry entry);
    void reportSkipped(const SkippedEntry &skipped);
    // Tells an output that replaces the one of an earlier entry, and counts that one as replaced.
    void noteReplaced(const OutputNote &note);

    // What the output last created at a path came to, for a later one that replaces it.
    struct Created
    {
        enum Kind
        {
            Gone, // nothing of it stayed
            Whole,
            AsStored,
            InPart
        };
        Kind kind = Gone;
        int partIndex = -1; // in account.partial, when InPart
    };

    void applySettled(RescuedEntry entry, bool cutOff, Doubt doubt, const EntrySettled &report);
    // Puts a created output into the account. @return what of it stays.
    Created settledAs(RescuedEntry &entry, bool cutOff, Doubt doubt, const EntrySettled &report);

    BackupFile &file;
    const EntryReports &reports;
    RescueAccount &account;
    WalkOutcome &outcome;
    std::deque<Found> waiting; // from the oldest entry started and not yet reported on
    QHash<QByteArray, Created> created;
    QVector<int> replacedParts; // indices in account.partial
};
