#pragma once

#include "archive/read/entryheader.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

class EntrySelection;
struct OutputNote;

// Told of the entries an extraction, test or rescue walk takes, on the walk's thread, each with its
// path as -l shows it. Either may be empty.
struct EntryReports
{
    // The walk begins reading the entry.
    std::function<void(const QString &path)> started;
    // The entry's output was kept (written, or decoded whole by a test walk; by a rescue, also
    // written in part); in archive order whatever the number of threads.
    std::function<void(const QString &path)> kept;
    // An extraction walk kept the entry's output at a path (note says where), in archive order.
    std::function<void(const OutputNote &note)> written;
};

// How one walk goes: which entries it takes, on how many threads, what it tells of them and when
// it stops. Given to the walk; the archive it reads knows none of it.
struct WalkSettings
{
    // Threads that decode chunks and segments; 1 decodes on the reading thread alone.
    int jobs = 1;
    // The walk stops before its next read once this holds true; it may be set from any thread.
    const std::atomic<bool> *stop = nullptr;
    // An extraction or test walk reads past every entry whose stored path
    // (BackupFile::storedPathOf) is not in chosenPaths; null or an empty set: every entry. The set
    // must outlive the walk.
    const QSet<QByteArray> *chosenPaths = nullptr;
    // The walks pass over the entries that selection does not choose, reading their content past
    // undecoded; null: every entry is chosen. It notes the patterns that matched.
    EntrySelection *selection = nullptr;
    // The password check found the password right: a buffer that fails later is damaged.
    bool passwordVerified = false;
    // What the walk tells of its entries; by default nothing.
    EntryReports reports;

    bool stopRequested() const { return stop && stop->load(); }
    // Whether a walk takes the entry: among the chosen paths, and chosen by the selection, if any.
    bool chooses(const EntryHeader &header) const;
};
