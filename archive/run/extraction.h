#pragma once

#include "archive/read/entryheader.h"
#include "archive/run/walkoutcome.h"
#include "archive/run/walksettings.h"

#include <functional>

class BackupFile;
class OutputTarget;

// The walks through an archive's entries from the current position to the end-of-file marker, with
// everything they came to; each takes the entries settings chooses. The archive's options are the
// ones it holds (probed once by the run).
using HeaderVisitor = std::function<void(const EntryHeader &)>;

// Writes every chosen entry into target.
WalkOutcome extractEntries(BackupFile &file, OutputTarget &target, const WalkSettings &settings);
// Decodes every chosen entry as an extraction would, its outputs created in target (a TestTarget:
// each placed as an extraction's would be, and refused where it would be; a DiscardTarget:
// nowhere); visit, when set, gets each chosen entry's header just before its output is created.
WalkOutcome testEntries(BackupFile &file, OutputTarget &target, const WalkSettings &settings,
                        const HeaderVisitor &visit = {});
// Visits every chosen entry's header, skipping the contents unread, with the same messages for a
// broken archive.
WalkOutcome listEntryHeaders(BackupFile &file, const WalkSettings &settings,
                             const HeaderVisitor &visit);
