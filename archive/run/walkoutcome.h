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

// Why an output file could not be created.
enum class CreateCause
{
    Outside,          // the entry's path leads out of the output folder: refused
    PermissionDenied, // EACCES, EPERM
    FileInTheWay,     // a file stands where a folder is needed
    FolderInTheWay,   // the output path names a folder
    LinkInTheWay,     // a symbolic link stands on the path: it is never followed
    NameTooLong,      // one component is longer than the file system allows
    PathTooLong,      // the whole path is longer than a path may be
    NoInodesLeft,     // ENOSPC while creating
    TooManyOpenFiles, // EMFILE, ENFILE
    NoSuchFolder,     // a folder on the path is missing (or was removed during the run)
    Other,            // detail holds the system's text
};

// The cause of a failed creation with errno error.
CreateCause createCauseOf(int error);

struct SkippedEntry
{
    QString name;       // the entry's stored name, as shown in messages
    QString outputPath; // where it would have gone; empty in a test run
    SkipReason reason = SkipReason::CannotCreate;
    QString detail;                         // the decoder's reason, for CannotDecode; the system's
                                            // text for CreateCause::Other
    CreateCause cause = CreateCause::Other; // for CannotCreate
    QString storedPath;                     // prefix/name as listed, for CreateCause::Outside
};

// What one walk through the entries came to.
struct WalkOutcome
{
    bool reachedEnd = false; // the end-of-file marker was reached (or the archive is empty)
    int entries = 0;         // entries met before the marker, or before the walk broke off
    int passedOver = 0;      // entries the selection did not choose: read past, not in entries
    int stored = 0;          // of those, entries stored as they are: nothing to check them by
    int unframed = 0;        // of those, entries taken as stored because their content is not
                             // framed as options from a folder's metadata say
    int written = 0;         // of those, the ones whose output was kept whole (in a test run:
                             // decoded whole)
    int replaced = 0;        // of those, the ones whose output a later entry's replaced
    QVector<SkippedEntry> skipped;
    QString brokenMessage; // why the walk broke off, when it did
    bool diskFull = false; // it stopped because the disk is full
    bool stopped = false;  // it stopped because it was asked to

    // Of the skipped, the entries whose output could not be created: in a test run, the ones an
    // extraction would refuse.
    int refused() const
    {
        int count = 0;
        for (const SkippedEntry &entry : skipped)
            count += entry.reason == SkipReason::CannotCreate ? 1 : 0;
        return count;
    }
};
