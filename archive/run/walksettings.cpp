#include "archive/run/walksettings.h"

#include "archive/read/backupfile.h"
#include "archive/run/entryselection.h"

bool WalkSettings::chooses(const EntryHeader &header) const
{
    // Patterns of the command line, and the paths chosen in the window's contents view.
    if (chosenPaths && !chosenPaths->isEmpty() &&
        !chosenPaths->contains(BackupFile::storedPathOf(header)))
        return false;
    return !selection || selection->chooses(listedPath(header.rawPrefix, header.rawName));
}
