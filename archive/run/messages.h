#pragma once

#include "archive/output/stagedplacement.h"
#include "archive/read/archiveoptions.h"
#include "archive/run/runmessage.h"
#include "archive/run/walkoutcome.h"

#include <QString>

// The text of each message a walk reports, made in this one place. A warning comes with its kind,
// as a RunMessage; the other texts tell of errors.

// The report of an entry that was skipped.
QString skipMessage(const SkippedEntry &entry);

// The walk broke off: an entry header could not be read or parsed.
QString brokenHeaderMessage();
// The walk broke off: the archive ended before its end-of-file marker.
QString unexpectedEndMessage();
// The walk broke off: the content of the entry named name could not be read whole.
QString truncatedContentMessage(const QString &name);

// The options were read from a metadata-named entry in a folder, the archive having no top-level
// one.
RunMessage nestedOptionsMessage(const QString &metadataPath);
// The options cannot be read (options.unreadable), and what the run does instead.
RunMessage unreadableOptionsMessage(const ArchiveOptions &options);
// count entries were not framed as options taken from a folder's metadata say: taken as stored.
RunMessage unframedEntriesMessage(int count);
// The first entries of a stream could not be held on disk until its options were known.
QString spoolFailedMessage(const QString &reason);

// An entry replaces the output of an earlier one whose stored path differs but lands on the same
// file. Not a skip: the later entry is written.
RunMessage replacedMessage(const QString &storedPath, const QString &outputPath);

// A restore found the staging folder at path, left by a run into the same folder that did not
// finish, and removed it before starting.
RunMessage leftOverStagingMessage(const QString &path);
// A restore kept the file already at path (ExistingFiles::KeepReported).
RunMessage keptExistingMessage(const QString &path);
// A restore was stopped before any file was put in place: folder is as it was.
QString restoreInterruptedMessage(const QString &folder);
// A restore was stopped while it put the files in place.
QString placingInterruptedMessage(const PlacingOutcome &placing);
