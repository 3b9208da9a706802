#pragma once

// The walks of a run, for the tests that drive them over an archive opened by hand rather than
// through a session: the walks the session runs (archive/run/extraction.h), into a folder or into
// nothing, with the archive's options learnt first where nothing set them.

#include "archive/output/directorytarget.h"
#include "archive/output/outputtarget.h"
#include "archive/read/backupfile.h"
#include "archive/run/extraction.h"

#include <QDir>

// What a test walk met: entries before the end-of-file marker (or before the walk broke off), and
// of those the ones that could not be decoded or written.
struct WalkSummary
{
    int entries = 0;
    int failed = 0;
};

// A walk of settings' defaults on jobs threads.
inline WalkSettings walkOn(int jobs)
{
    WalkSettings settings;
    settings.jobs = jobs;
    return settings;
}

// A session probes the options once; an archive opened by hand whose options were never set
// learns them first.
inline void learnOptionsIfUnset(BackupFile &file)
{
    if (file.size() > 0 && !file.encrypted() && file.compressionType() == CompressionType::None)
        file.probeOptions();
}

// The extraction walk into destination, the archive's options as they are set.
inline WalkOutcome extractEntries(BackupFile &file, const QDir &destination,
                                  const WalkSettings &settings = {})
{
    DirectoryTarget target(destination.path());
    return extractEntries(file, target, settings);
}

// The test walk, its outputs created nowhere, the archive's options as they are set.
inline WalkOutcome testEntries(BackupFile &file, const WalkSettings &settings = {})
{
    DiscardTarget target;
    return testEntries(file, target, settings);
}

// Writes every entry from the current position to the end-of-file marker below destination.
// @return true when the marker was reached (or the archive is empty), false when the walk broke
// off; files skipped with an error do not count.
inline bool extractAll(BackupFile &file, const QDir &destination, const WalkSettings &settings = {})
{
    learnOptionsIfUnset(file);
    return extractEntries(file, destination, settings).reachedEnd;
}

// Decodes every entry as extractAll would, writing nothing, with the same messages.
// @return as extractAll; the counts of entries seen and failed go to summary when given.
inline bool testAll(BackupFile &file, WalkSummary *summary = nullptr,
                    const WalkSettings &settings = {})
{
    learnOptionsIfUnset(file);
    const WalkOutcome outcome = testEntries(file, settings);
    if (summary)
        *summary = {outcome.entries, int(outcome.skipped.size())};
    return outcome.reachedEnd;
}
