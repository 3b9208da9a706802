#pragma once

#include "archive/output/existingfiles.h"
#include "archive/run/walkoutcome.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QVector>

#include <functional>

// A file written below the staging folder, to be put at the same path below the target.
struct StagedFile
{
    QByteArrayList components; // its cleaned path below both folders
    QString shownPath;         // its path in the target, as messages show it
    QString name;              // the entry's stored name, as messages show it
};

// What putting the staged files in place did.
struct PlacingOutcome
{
    int files = 0;            // staged files to be put in place
    int added = 0;            // put where nothing was
    int replaced = 0;         // put in the place of a regular file of the same path
    int kept = 0;             // left in the staging folder: a file of the same path stays
    int refused = 0;          // left there: something that is not a regular file is in the way
    bool interrupted = false; // stopped before every file was dealt with
    qint64 nanoseconds = 0;   // how long it took

    int placed() const { return added + replaced; }
    int dealtWith() const { return added + replaced + kept + refused; }
};

// How placing goes, and what it tells.
struct PlacingSettings
{
    ExistingFiles existing = ExistingFiles::Replace;
    // A folder on the same file system where a file about to be replaced is given a second name
    // first, so that the rename does not free its content then and there: the placing stays
    // short, and the old contents go when that folder is removed. -1: none.
    int oldFiles = -1;
    // Asked before each file: false stops there.
    std::function<bool(int index)> mayGoOn;
    // A file of the same path was kept (ExistingFiles::KeepReported only).
    std::function<void(const StagedFile &file)> kept;
    // The file could not be put in place; entry says why, as a skipped entry of the walk.
    std::function<void(const SkippedEntry &entry)> refused;
};

// Puts each staged file, in the order given, at its path below target by one rename each: below
// folders that are there (merged) or made, never through a link and never in the place of
// anything but a regular file, which the rename replaces at once. Folders are reached from the
// two descriptors only, so that no link planted on the way can lead a rename elsewhere.
PlacingOutcome placeStagedFiles(int staging, int target, const QVector<StagedFile> &files,
                                const PlacingSettings &settings);
