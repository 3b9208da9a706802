#pragma once

#include "archive/run/runoutcome.h"

#include <QString>

class BackupFile;

// What stands against reading the file at path as an archive before it is opened: it cannot be
// read (standard input, "-", closed or open for writing only), it is a folder or anything else
// that is neither a regular file nor a stream, or it has size 0 yet reads data (a file under
// /proc). RunFailure::None otherwise.
RunFailure sourceFailure(const QString &path);

// What the ends of an opened archive say before its walk: RunFailure::MissingEndOfFileMarker when
// it lacks the end-of-file marker but its first header parses, NotAnArchive when neither holds,
// None when the marker is there (an empty archive has none to miss).
RunFailure endsFailure(BackupFile &archive);

// The checks a run makes of its source before the walk (sourceFailure, opening it, endsFailure),
// for a face to show at once what a run would be refused for.
RunFailure checkSource(const QString &path);
// Whether the source is read once, as a stream: standard input ("-"), a FIFO or a character
// device.
bool readsAsStream(const QString &path);
// The name an extraction's output folder takes from the source: the file name up to its first
// dot; "backup" for standard input.
QString sourceBaseName(const QString &path);
