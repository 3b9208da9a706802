#pragma once

#include "archive/walkoutcome.h"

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

// An entry replaces the output of an earlier one whose stored path differs but lands on the same
// file. Not a skip: the later entry is written.
QString replacedMessage(const QString &storedPath, const QString &outputPath);
