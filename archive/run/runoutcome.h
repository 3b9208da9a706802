#pragma once

#include "archive/output/stagedplacement.h"
#include "archive/read/archiveoptions.h"
#include "archive/rescue/rescueaccount.h"
#include "archive/run/entrysize.h"
#include "archive/run/spacecheck.h"
#include "archive/run/walkoutcome.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What one run of a session does: write the entries below a new folder, only decode them, or only
// visit their headers.
enum class RunMode
{
    Extract,
    Test,
    List,
};

// Why a run ended before or during its walk; each face words it in its own way.
enum class RunFailure
{
    None,
    CannotRead,             // the source cannot be read
    NotRegularFile,         // the source is a folder, a device or a pipe
    CannotCreateFolder,     // the output folder could not be made; folderError says why
    CannotOpen,             // the source could not be opened
    NotAnArchive,           // neither a first header that parses nor an end-of-file marker
    MissingEndOfFileMarker, // the archive does not end with the end-of-file marker
    PasswordRequired,       // encrypted, and no password was given
    WrongPassword,          // the password does not decrypt the archive
    Broken,                 // the walk broke off; the walk's message says why
    DiskFull,               // the walk stopped on a full disk; the walk's message says where
    Stopped,                // the run was asked to stop
    NotEnoughSpace,         // the destination has too little room; space says how much
    CannotExtractInto,      // a restore's folder cannot be used; folderError says why
};

// Why the output folder could not be made.
enum class FolderError
{
    None,
    Exists,           // something of that name is already there
    NoDestination,    // the destination folder does not exist
    PermissionDenied, // the destination cannot be written to
    NotAFolder,       // a restore's folder is something else
    Other,            // folderErrorText says what
};

struct RunOutcome
{
    RunFailure failure = RunFailure::None;
    FolderError folderError = FolderError::None;
    QString folderErrorText; // the system's words, for FolderError::Other
    ArchiveOptions options;  // as learned from the archive's metadata
    WalkOutcome walk;        // entries met, skipped ones with their reasons, why it broke off
    bool stopped = false;    // the run was asked to stop
    // The choosing patterns that matched no entry, once the walk reached the end.
    QStringList unmatchedPatterns;
    int outputError =
        0; // the errno of a failed write to the output descriptor (it stopped the run)
    bool rescued = false; // a rescue walk ran: rescue says what came back
    RescueAccount rescue;
    // A Test run that counts sizes (Request::countSizes): every chosen entry in archive order, up
    // to where the walk ended, with the size it decoded to.
    QVector<EntrySize> sizes;
    // An Extract run into a folder that checks the space first (Request::spaceCheck).
    SpaceCheck space;
    // A restore into an existing folder (Request::inPlace) that reached its end: what putting the
    // staged files in place did. A stop while it went on leaves interrupted set.
    PlacingOutcome placing;

    bool succeeded() const { return failure == RunFailure::None; }
    // The options could not be read, or entries were taken as stored against them: what came out
    // may not be what was backed up.
    bool optionsInDoubt() const { return !options.readable() || walk.unframed > 0; }
    // Succeeded, but some entries were skipped.
    bool skippedSome() const { return succeeded() && !walk.skipped.isEmpty(); }
};
