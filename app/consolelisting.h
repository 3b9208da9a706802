#pragma once

#include "app/commandline.h"

#include "archive/run/extractionsession.h"

#include <QByteArray>
#include <QVector>

// One entry of a listing: what its header says, and its real size when it is known.
struct ListedEntry
{
    QByteArray rawPrefix;
    QByteArray rawName;
    qint64 stored = 0; // the size of its content in the backup
    qint64 mtime = -1;
    qint64 size = -1; // the size it decodes to; -1 when not known
};

// What -l found: every chosen entry, in archive order.
struct Listing
{
    RunOutcome outcome;
    QVector<ListedEntry> entries;
    // Every entry's real size is known: the archive is plain, or --sizes decoded them all (and a
    // run that failed listed some).
    bool sizesKnown = false;
    // Every check before the walk passed (password, end-of-file marker): the walk began.
    bool walked = false;
};

// The session of -l: a List run, or with --sizes a Test run that counts each entry's decoded size
// (asking for the password of an encrypted backup, as -t does).
ExtractionSession::Request listingRequest(const CommandLine &commandLine);
// Runs the session of listingRequest, printing its messages as messageLine words them.
Listing runListing(ExtractionSession &session, const CommandLine &commandLine);
// Prints how many entries of a --sizes listing could not be decoded. @return 1 when any, else 0.
int reportUndecoded(const Listing &listing);
// The archive is neither compressed nor encrypted: stored sizes are the real ones.
bool isPlain(const ArchiveOptions &options);

// A modification time as the listing's date column shows it: "2024-05-01 12:00:00" (UTC), or a
// dash as wide when none is known (seconds of 0 or less).
QByteArray listedDate(qint64 seconds);

// -l --json: one JSON document on standard output with the archive's options, its entry count,
// its stored total and one object per chosen entry ("stored" always, "size" where it is known).
// @return the exit status, as -l.
int runConsoleJsonList(const CommandLine &commandLine);

// Prints "Error: no entry matches '...'" for each choosing pattern that matched nothing.
// @return 0 when there was none; 2 when others chose entries; 1 when nothing was chosen.
int reportUnmatched(const RunOutcome &outcome);
// The status of a listing that reached its end, once its patterns are reported: as
// reportUnmatched when one matched nothing; 2 when --sizes decoded by options in doubt, as -t; else
// 0.
int listingStatus(const Listing &listing, const CommandLine &commandLine);
