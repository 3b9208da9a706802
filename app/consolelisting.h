#pragma once

#include "app/commandline.h"

#include <QByteArray>

struct RunOutcome;

// A modification time as the listing's date column shows it: "2024-05-01 12:00:00" (UTC), or a
// dash as wide when none is known (seconds of 0 or less).
QByteArray listedDate(qint64 seconds);

// -l --json: one JSON document on standard output with the archive's options, its entry count,
// its stored total and one object per chosen entry. @return the exit status, as -l.
int runConsoleJsonList(const CommandLine &commandLine);

// Prints "Error: no entry matches '...'" for each choosing pattern that matched nothing.
// @return 1 when there was one, else 0.
int reportUnmatched(const RunOutcome &outcome);
