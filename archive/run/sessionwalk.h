#pragma once

#include "archive/run/extractionsession.h"
#include "archive/run/runoutcome.h"
#include "archive/run/walksettings.h"

#include <QString>

#include <atomic>

class BackupFile;

// Where a run's walk writes, as its session holds it.
struct WalkDestination
{
    int folderFd = -1; // the output folder an extraction into a folder made, else -1
    QString folder;    // that folder's path, as messages show it
    std::atomic<int> *outputError = nullptr; // set by a failed write to the request's descriptor
    std::atomic<bool> *stop = nullptr;       // the run's stop, which a failed write asks for
};

// Walks archive as the request asks: an extraction into the output folder or the request's
// descriptor; a test placing its entries below a folder named after the archive, or counting what
// they decode to (a plain archive's sizes from its headers alone, where places are not checked);
// or a rescue into either. What the walk came to goes to outcome (walk, sizes, rescue, stopped),
// and the failure it makes of the run, if any.
void walkForRequest(BackupFile &archive, const ExtractionSession::Request &request,
                    const WalkSettings &settings, const WalkDestination &destination,
                    const ExtractionSession::EntryVisitor &visitor, RunOutcome &outcome);
