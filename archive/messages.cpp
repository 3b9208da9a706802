/*
 * Builds the user-visible texts for skipped entries and for failures that end a walk, choosing a
 * skipped entry's text by its reason.
 */
#include "archive/messages.h"

QString skipMessage(const SkippedEntry &entry)
{
    switch (entry.reason) {
    case SkipReason::CannotCreate:
        return QStringLiteral("Error: Failed to create output file: %1 (Permissions?). Skipping.")
            .arg(entry.outputPath);
    case SkipReason::CannotDecode:
        // Both values go into one arg() call, which substitutes them together: with chained calls,
        // a "%2" inside a file name would be taken for the placeholder of the detail.
        return QStringLiteral("Error processing file '%1': %2. Skipping.")
            .arg(entry.name, entry.detail);
    case SkipReason::DiskFull:
        return QStringLiteral("disk full while writing %1; extraction stopped.")
            .arg(entry.outputPath);
    case SkipReason::CannotWrite:
        return QStringLiteral(
                   "Error: Failed to write to destination file: %1 (Disk full?). Skipping.")
            .arg(entry.outputPath);
    }
    // Reached only when the reason matches none of the cases above; the caller then gets a null
    // string.
    return QString();
}

QString brokenHeaderMessage()
{
    return QStringLiteral(
        "Failed to read file header. The backup file might be corrupted or truncated.");
}

QString unexpectedEndMessage()
{
    return QStringLiteral("Unexpected end of backup file archive.");
}

QString truncatedContentMessage(const QString &name)
{
    return QStringLiteral(
               "Fatal: Failed to read content data for file: %1. Archive might be truncated.")
        .arg(name);
}
