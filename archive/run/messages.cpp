/*
 * Builds the English sentences a run reports, from plain values and with no state kept between
 * calls. The functions that return a QString leave the kind of message to the caller, as
 * ExtractionSession::placeStaged does when it reports skipMessage as an error. Those that return a
 * RunMessage go through warning, so they are ready for report.
 */
#include "archive/run/messages.h"

#include "decode/codecprofile.h"

namespace {
QString createCauseText(const SkippedEntry &entry)
{
    switch (entry.cause) {
    case CreateCause::PermissionDenied:
        return QStringLiteral("Permissions?");
    case CreateCause::FileInTheWay:
        return QStringLiteral("a file is in the way");
    case CreateCause::FolderInTheWay:
        return QStringLiteral("a folder is in the way");
    case CreateCause::LinkInTheWay:
        return QStringLiteral("a link is in the way");
    case CreateCause::NameTooLong:
        return QStringLiteral("name too long");
    case CreateCause::PathTooLong:
        return QStringLiteral("path too long");
    case CreateCause::NoInodesLeft:
        return QStringLiteral("no inodes left");
    case CreateCause::TooManyOpenFiles:
        return QStringLiteral("too many open files");
    case CreateCause::NoSuchFolder:
        return QStringLiteral("no such folder");
    // Outside does not come here from skipMessage, which words that cause itself. Other has no
    // fixed wording, so the entry's own detail is shown.
    case CreateCause::Outside:
    case CreateCause::Other:
        break;
    }
    return entry.detail;
}
} // namespace

// Each reason reads its own fields, which whoever fills the SkippedEntry must set: storedPath for
// a refusal outside the folder, outputPath for other create and write failures, name and detail
// for decoding.
QString skipMessage(const SkippedEntry &entry)
{
    switch (entry.reason) {
    case SkipReason::CannotCreate:
        if (entry.cause == CreateCause::Outside)
            return QStringLiteral("Refused to write outside the output folder: %1. Skipping.")
                .arg(entry.storedPath);
        // Both values go into one arg call, which fills the markers in a single pass: a path
        // holding "%2" stays as it is, where chained calls would put the cause into it.
        return QStringLiteral("Error: Failed to create output file: %1 (%2). Skipping.")
            .arg(entry.outputPath, createCauseText(entry));
    case SkipReason::CannotDecode:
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
    // A reason without a case above gives an empty text.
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

namespace {
// The kind travels beside the text because the words alone do not show it: keptExistingMessage,
// for one, has no "Warning:" in front.
RunMessage warning(const QString &text)
{
    return {RunMessage::Kind::Warning, text};
}
} // namespace

RunMessage replacedMessage(const QString &storedPath, const QString &outputPath)
{
    return warning(
        QStringLiteral("Warning: %1 replaces an earlier entry written to the same file (%2).")
            .arg(storedPath, outputPath));
}

RunMessage nestedOptionsMessage(const QString &metadataPath)
{
    return warning(
        QStringLiteral("Warning: no options at the top level; using %1").arg(metadataPath));
}

RunMessage unreadableOptionsMessage(const ArchiveOptions &options)
{
    QString shows;
    if (options.inferred) {
        // Options inferred from the content are compressed, encrypted or both.
        const QString codec =
            QLatin1String(compressionName(options.compressionType, CompressionNaming::Streams)) +
            QLatin1String(" compression");
        // Without encryption the codec is named untested, which relies on inferred options having
        // at least one of the two.
        if (!options.encrypted)
            shows = codec;
        else if (!options.compressed())
            shows = QStringLiteral("encryption without compression");
        else
            shows = QStringLiteral("encryption with ") + codec;
    }
    const QString does =
        options.inferred
            ? QStringLiteral("the files' content shows %1, and they are decoded as such.")
                  .arg(shows)
            : QStringLiteral("the files are taken as they are stored, and may still be compressed "
                             "or encrypted.");
    return warning(QStringLiteral("Warning: the backup's options (%1) cannot be read (%2); %3")
                       .arg(options.metadataPath, options.unreadable, does));
}

RunMessage unframedEntriesMessage(int count)
{
    // A count of 1 gives "1 file is not framed", 3 gives "3 files are not framed"; the session
    // calls this only above 0.
    return warning(
        QStringLiteral("Warning: %1 not framed as those options say, and taken as stored.")
            .arg(count == 1 ? QStringLiteral("1 file is")
                            : QStringLiteral("%1 files are").arg(count)));
}

RunMessage leftOverStagingMessage(const QString &path)
{
    return warning(QStringLiteral("Removed %1, the staging folder of an earlier restore into this "
                                  "folder that did not finish.")
                       .arg(path));
}

RunMessage keptExistingMessage(const QString &path)
{
    return warning(QStringLiteral("Kept the existing %1.").arg(path));
}

QString restoreInterruptedMessage(const QString &folder)
{
    return QStringLiteral("Interrupted: nothing was changed in %1.").arg(folder);
}

QString placingInterruptedMessage(const PlacingOutcome &placing)
{
    // Files kept or refused leave the total too: with 10 files, 2 kept and 1 refused, the total
    // shown is 7. If placed() is 4 and dealtWith() is 7, the text says 4 of 7 were put in place, 3
    // not.
    const int notDone = placing.files - placing.dealtWith();
    return QStringLiteral("Interrupted while putting the files in place: %1 of %2 files were put "
                          "in place, %3 not.")
        .arg(placing.placed())
        .arg(placing.files - placing.kept - placing.refused)
        .arg(notDone);
}

QString spoolFailedMessage(const QString &reason)
{
    return QStringLiteral("Unable to hold the backup's first entries on disk until its options are "
                          "known: %1.")
        .arg(reason);
}
