#pragma once

#include <QString>
#include <QVector>

// Why one entry was not extracted (or, in a test run, not decoded).
enum class SkipReason
{
    CannotCreate, // its output file could not be created
    CannotDecode, // its content failed to decode
    CannotWrite,  // writing its output failed
    DiskFull,     // writing its output found no space left: the walk stops there
};

struct SkippedEntry
{
    QString name;       // the entry's stored name
    QString outputPath; // where it would have gone; empty in a test run
    SkipReason reason;
    QString detail; // the decoder's reason, for CannotDecode
};

// What one walk through the entries came to.
struct WalkOutcome
{
    bool reachedEnd = false; // the end-of-file marker was reached (or the archive is empty)
    int entries = 0;         // entries met before the marker, or before the walk broke off
    int stored = 0;          // of those, entries stored as they are: nothing to check them by
    int written = 0;         // of those, the ones whose output was kept whole (in a test run:
                             // decoded whole)
    QVector<SkippedEntry> skipped;
    QString brokenMessage; // why the walk broke off, when it did
    bool diskFull = false; // it stopped because the disk is full
    bool stopped = false;  // it stopped because it was asked to
};
