#include "archive/messages.h"

QString skipMessage(const SkippedEntry &entry)
{
    switch (entry.reason) {
    case SkipReason::CannotCreate:
        return QStringLiteral("Error: Failed to create output file: %1 (Permissions?). Skipping.")
            .arg(entry.outputPath);
    case SkipReason::CannotDecode:
        return QStringLiteral("Error processing file '%1': %2. Skipping.")
            .arg(entry.name, entry.detail);
    case SkipReason::CannotWrite:
        return QStringLiteral(
                   "Error: Failed to write to destination file: %1 (Disk full?). Skipping.")
            .arg(entry.outputPath);
    }
    return QString();
}
