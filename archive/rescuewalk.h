#pragma once

#include "archive/rescueaccount.h"
#include "archive/walkoutcome.h"

class BackupFile;
class OutputTarget;

// Walks an archive from its start and gets back whatever is intact: entries whose content is whole
// are written as usual; compressed or encrypted content keeps every piece that decodes, in order;
// a header that does not parse is searched past to the next confirmed one (HeaderResync). Always
// decodes on the reading thread. target null: only decodes, writing nothing.
// @return the walk's counts (reachedEnd unless stopped or the disk is full); account says what
// came back and where the damage lies.
WalkOutcome rescueEntries(BackupFile &file, OutputTarget *target, RescueAccount &account);
