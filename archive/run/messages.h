#pragma once

#include "archive/read/archiveoptions.h"
#include "archive/run/walkoutcome.h"

#include <QString>

// The text of each message a walk reports, made in this one place.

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
QString nestedOptionsMessage(const QString &metadataPath);
// The options cannot be read (options.unreadable), and what the run does instead.
QString unreadableOptionsMessage(const ArchiveOptions &options);
// count entries were not framed as options taken from a folder's metadata say: taken as stored.
QString unframedEntriesMessage(int count);

// An entry replaces the output of an earlier one whose stored path differs but lands on the same
// file. Not a skip: the later entry is written.
QString replacedMessage(const QString &storedPath, const QString &outputPath);
