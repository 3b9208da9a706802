#pragma once

#include "archive/rescue/rescueaccount.h"
#include "archive/run/walkoutcome.h"
#include "archive/run/walksettings.h"

class BackupFile;
class OutputTarget;

// Walks an archive from its start and gets back whatever is intact: entries whose content is whole
// are written as usual; compressed or encrypted content keeps every piece that decodes, in order;
// a header that does not parse is searched past to the next confirmed one (HeaderResync). The
// entries settings does not choose are read past. The content goes through the pipeline of an
// extraction (on settings.jobs threads) with its failed pieces dropped; the
// results are the same at any number of threads. target null: only decodes, writing nothing.
// @return the walk's counts (reachedEnd unless stopped or the disk is full); account says what
// came back and where the damage lies.
WalkOutcome rescueEntries(BackupFile &file, OutputTarget *target, RescueAccount &account,
                          const WalkSettings &settings);
