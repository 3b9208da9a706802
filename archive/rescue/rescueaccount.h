#pragma once

#include "archive/pipeline/piecetally.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// An entry that did not come back whole.
struct RescuedEntry
{
    QString path;                  // prefix/name as listed
    qint64 headerOffset = 0;       // where its header begins in the archive
    qint64 size = 0;               // its stored content length, from the header
    bool partial = false;          // some of it was written; otherwise it is lost
    int piecesWritten = 0;         // pieces decoded and written (0 for content stored as it is)
    bool stored = false;           // stored as it is: what was written is size - missingStored
    QVector<DamagedPiece> damaged; // their offsets in the archive
    qint64 missingStored = 0; // stored bytes that were never decoded: cut off, or past a break in
                              // the framing (damaged pieces not included)
    qint64 brokenAt = -1;     // archive offset where the framing broke, or -1
    QString reason;           // why, in a few words
};

// A range of the archive that held no readable header: skipped to the next one that was confirmed.
struct SkippedRange
{
    qint64 begin = 0;
    qint64 end = 0; // exclusive; the archive's size when nothing readable followed
};

// What a rescue walk got back, and where the archive is damaged.
struct RescueAccount
{
    qint64 archiveSize = 0;
    int whole = 0; // entries written (or, in a test run, decoded) whole
    // Entries written whole as they are stored, though they may still be compressed or encrypted:
    // the options cannot be read, or say otherwise than their content. Not among whole.
    int asStored = 0;
    // Entries that were written whole or in part, and whose file a later entry of the same path
    // replaced: in none of the counts above.
    int replaced = 0;
    QVector<RescuedEntry> partial;
    QVector<RescuedEntry> lost;
    QVector<SkippedRange> skipped;
    bool endMarker = false; // the walk ended at the end-of-file marker
    bool cutOff = false;    // the archive ends before its end-of-file marker

    bool damaged() const
    {
        return !partial.isEmpty() || !lost.isEmpty() || !skipped.isEmpty() || !endMarker ||
               asStored > 0;
    }
};

// The account as printed on standard error and shown in the window.
QString rescueAccountText(const RescueAccount &account, bool testRun);
// The same account as one JSON document (UTF-8, ends with a line feed).
QByteArray rescueAccountJson(const RescueAccount &account);
