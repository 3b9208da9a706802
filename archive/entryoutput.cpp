#include "archive/entryoutput.h"

EntryOutput::EntryOutput(OutputTarget &target, const QString &entryName, const QString &path)
    : name(entryName), outputPath(path), file(target.create(path))
{
}

SkippedEntry EntryOutput::createFailure() const
{
    return {name, outputPath, SkipReason::CannotCreate, {}};
}

EntrySettled EntryOutput::finish(bool decodedWhole, const QString &decodeError)
{
    EntrySettled settled;
    if (!decodedWhole) {
        file->cutBack();
        settled.skipped = SkippedEntry{name, outputPath, SkipReason::CannotDecode, decodeError};
    } else if (file->keep()) {
        settled.kept = true;
    } else {
        settled.skipped =
            SkippedEntry{name,
                         outputPath,
                         file->outOfSpace() ? SkipReason::DiskFull : SkipReason::CannotWrite,
                         {}};
    }
    return settled;
}

void EntryOutput::abandon()
{
    file->abandon();
}
