#include "app/consoleextraction.h"

#include "app/consolelisting.h"
#include "app/consoleprogress.h"
#include "app/consoletext.h"
#include "app/interruptguard.h"
#include "app/passwordprompt.h"
#include "archive/read/headerfield.h"
#include "archive/run/extractionsession.h"
#include "archive/run/messages.h"
#include "decode/codecprofile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
const char EncryptedWithoutPassword[] =
    "Error: backup is encrypted \xe2\x80\x93 provide a password with -p\n";
const char MissingEndOfFileMarker[] =
    "Error: backup file is corrupted (missing end-of-file marker)\n";
} // namespace

void adviseRescue()
{
    printErr("The backup is damaged or incomplete; kestrune --rescue can recover the files that "
             "are intact.\n");
}

// The password for an encrypted archive: standard input or the terminal (-p never gets here);
// the terminal is asked again after a wrong one. An interrupt at the prompt removes the output
// folder, if one was made, and ends the process by that signal.
ExtractionSession::PasswordSource consolePasswordSource(const CommandLine &commandLine,
                                                        ExtractionSession &session)
{
    return [&commandLine, &session, asked = 0]() mutable -> std::optional<QString> {
        int interruptedBy = 0;
        QString refusal;
        const QString password =
            readPassword(commandLine.passwordStdin, &interruptedBy, &refusal, ++asked > 1);
        if (interruptedBy) {
            // Nothing is written before the password is known: the folder is still empty.
            if (session.removeOutput())
                printErr("\nInterrupted: the partly extracted folder was removed.\n");
            else if (commandLine.inPlace)
                printErr("\n" + consoleText(restoreInterruptedMessage(session.outputFolder())) +
                         '\n');
            endBySignal(interruptedBy);
        }
        if (password.isEmpty()) {
            // Said here, where it is known what was asked and why it gave nothing.
            if (!refusal.isEmpty())
                printErr(consoleText(refusal) + '\n');
            else if (commandLine.passwordStdin)
                printErr("Error: no password on standard input\n");
            else
                printErr(EncryptedWithoutPassword);
            return std::nullopt;
        }
        return password;
    };
}

ExtractionSession::Request consoleRequest(const CommandLine &commandLine, RunMode mode)
{
    ExtractionSession::Request request;
    request.mode = mode;
    request.source = commandLine.source;
    request.destination = commandLine.destination;
    request.password = commandLine.password;
    // Typed at the terminal, a password can be typed again; standard input gives one line.
    request.passwordTries = commandLine.passwordStdin ? 1 : 3;
    request.jobs = commandLine.jobs;
    request.selection = EntrySelection(commandLine.patterns, commandLine.excludes);
    request.restoreTimes = commandLine.restoreTimes;
    request.spaceCheck = commandLine.spaceCheck;
    request.inPlace = commandLine.inPlace;
    request.existingFiles = commandLine.keepOldFiles   ? ExistingFiles::KeepReported
                            : commandLine.skipOldFiles ? ExistingFiles::KeepSilently
                                                       : ExistingFiles::Replace;
    request.streamSize = commandLine.streamSize;
    return request;
}

namespace {
QByteArray folderErrorText(const RunOutcome &outcome)
{
    switch (outcome.folderError) {
    case FolderError::Exists:
        return "it already exists";
    case FolderError::NoDestination:
        return "the destination folder does not exist";
    case FolderError::PermissionDenied:
        return "permission denied";
    case FolderError::NotAFolder:
    case FolderError::None:
    case FolderError::Other:
        break;
    }
    return outcome.folderErrorText.toLocal8Bit();
}

QByteArray restoreFolderErrorText(const RunOutcome &outcome)
{
    switch (outcome.folderError) {
    case FolderError::NoDestination:
        return "the folder does not exist";
    case FolderError::NotAFolder:
        return "not a folder";
    case FolderError::PermissionDenied:
        return "permission denied";
    case FolderError::Exists:
    case FolderError::None:
    case FolderError::Other:
        break;
    }
    return outcome.folderErrorText.toLocal8Bit();
}
} // namespace

int reportConsoleFailure(const RunOutcome &outcome, const ExtractionSession &session,
                         const QString &source)
{
    switch (outcome.failure) {
    case RunFailure::None:
        return 0;
    case RunFailure::CannotRead:
        printErr("Error: cannot read file: " + consoleText(source) + '\n');
        break;
    case RunFailure::CannotCreateFolder:
        printErr("Error: cannot create directory: " + consoleText(session.outputFolder()) + " (" +
                 consoleText(folderErrorText(outcome)) + ")\n");
        break;
    case RunFailure::CannotExtractInto:
        printErr("Error: cannot extract into " + consoleText(session.outputFolder()) + " (" +
                 consoleText(restoreFolderErrorText(outcome)) + ")\n");
        break;
    case RunFailure::NotRegularFile:
        printErr("Error: not a regular file: " + consoleText(source) + '\n');
        break;
    case RunFailure::NotAnArchive:
        printErr("Error: not a WPRESS backup: " + consoleText(source) + '\n');
        break;
    case RunFailure::CannotOpen:
        printErr("Error: cannot open file: " + consoleText(source) + '\n');
        break;
    case RunFailure::MissingEndOfFileMarker:
        printErr(MissingEndOfFileMarker);
        adviseRescue(); // a rescue never ends here: it reads a backup without its marker
        break;
    case RunFailure::PasswordRequired:
        break; // the password source said why
    case RunFailure::WrongPassword:
        printErr("Error: wrong password for this backup\n");
        break;
    case RunFailure::NotEnoughSpace: {
        const SpaceFigures figures = spaceFigures(outcome.space);
        printErr("Error: not enough space in " + consoleText(outcome.space.folder) +
                 ": the backup needs " + figures.needed.toUtf8() + ", " +
                 figures.available.toUtf8() + " is free.\n");
        break;
    }
    case RunFailure::Broken:
    case RunFailure::DiskFull:
    case RunFailure::Stopped:
        break; // the walk reported it, or nothing is to be said; the caller ends the run
    }
    return 1;
}

namespace {
QByteArray countOf(qint64 count, const char *one, const char *many)
{
    return QByteArray::number(count) + ' ' + (count == 1 ? one : many);
}

QByteArray describeOptions(bool encrypted, CompressionType type)
{
    return QByteArray(encrypted ? "Encrypted: yes" : "Encrypted: no") +
           ", compression: " + compressionName(type, CompressionNaming::Streams) + '\n';
}
} // namespace

QByteArray messageLine(const QString &message, RunMessage::Kind kind)
{
    // A warning (an entry that replaces an earlier one) is said as one, not as an error.
    const bool warning = kind == RunMessage::Kind::Warning;
    return (warning ? QByteArray() : QByteArray("Error: ")) + consoleText(message) + '\n';
}

void showMessages(ExtractionSession &session, ConsoleProgress &progress)
{
    QObject::connect(&session, &ExtractionSession::error,
                     [&progress](const QString &message, RunMessage::Kind kind) {
                         progress.printMessage(messageLine(message, kind));
                     });
}

RunOutcome runShown(ExtractionSession &session, const CommandLine &commandLine, bool quiet,
                    bool showDestination, bool listPaths)
{
    bool walked = false;
    QObject::connect(&session, &ExtractionSession::walkStarting, [&] {
        walked = true;
        if (quiet)
            return;
        printOut("File : " + consoleText(QFileInfo(commandLine.source).fileName()) + '\n');
        if (showDestination)
            printOut("To   : " + consoleText(session.outputFolder()) + '\n');
    });
    ConsoleProgress progress(quiet ? ProgressStyle::None : commandLine.progress,
                             commandLine.verbose && listPaths ? stdout : nullptr);
    progress.follow(session);
    showMessages(session, progress);

    RunOutcome outcome;
    int interruptedBy = 0;
    {
        const InterruptGuard interrupts(session);
        outcome = session.run();
        interruptedBy = interrupts.caught();
    }
    // The run is over: nothing more is drawn for it.
    QObject::disconnect(&session, nullptr, nullptr, nullptr);
    if (walked)
        progress.finish();
    // A run that succeeded kept its folder: a signal came too late to stop it.
    if (interruptedBy && !outcome.succeeded()) {
        if (!commandLine.inPlace)
            printErr("Interrupted: the partly extracted folder was removed.\n");
        else if (outcome.placing.interrupted && outcome.placing.dealtWith() > 0)
            printErr(consoleText(placingInterruptedMessage(outcome.placing)) + '\n');
        else
            printErr(consoleText(restoreInterruptedMessage(session.outputFolder())) + '\n');
        endBySignal(interruptedBy);
    }
    return outcome;
}

namespace {
// Entries whose file a later entry of the same path replaced: each was told as it happened; this
// says how many, and how many files that leaves.
void reportReplaced(const WalkOutcome &walk, const char *extracted)
{
    if (walk.replaced == 0)
        return;
    printErr("Warning: " + QByteArray::number(walk.replaced) + " of " +
             QByteArray::number(walk.entries) +
             (walk.replaced == 1 ? " files was replaced by a later entry"
                                 : " files were replaced by later entries") +
             " of the same path; " + countOf(walk.written - walk.replaced, "file", "files") + ' ' +
             extracted + ".\n");
}
} // namespace

int reportWhatWasLeftOut(const RunOutcome &outcome)
{
    const int unmatched = reportUnmatched(outcome);
    reportReplaced(outcome.walk, "extracted");
    if (outcome.skippedSome()) {
        printErr("Error: " + QByteArray::number(outcome.walk.skipped.size()) + " of " +
                 QByteArray::number(outcome.walk.entries) + " files could not be extracted.\n");
        return unmatched ? unmatched : 2;
    }
    // The warnings at the start and the end said what is in doubt.
    if (!unmatched && outcome.optionsInDoubt())
        return 2;
    return unmatched;
}

int runConsoleExtraction(const CommandLine &commandLine)
{
    ExtractionSession session(consoleRequest(commandLine, RunMode::Extract));
    session.setPasswordSource(consolePasswordSource(commandLine, session));
    const QString outputFolder = session.outputFolder();
    const bool quiet = commandLine.quiet;
    const RunOutcome outcome = runShown(session, commandLine, quiet, true);
    if (outcome.failure == RunFailure::Broken) {
        printErr("Extraction failed.\n");
        adviseRescue();
        return 1;
    }
    if (!outcome.succeeded())
        return reportConsoleFailure(outcome, session, commandLine.source);
    // A selection that chose nothing leaves no folder (the session removed it).
    const bool keptFolder = outcome.unmatchedPatterns.isEmpty() || outcome.walk.entries > 0;
    if (!quiet && keptFolder)
        printOut("Done. Extracted to: " + consoleText(outputFolder) + '\n');
    if (commandLine.inPlace && commandLine.verbose)
        printOut("Put " + countOf(outcome.placing.placed(), "file", "files") + " in place in " +
                 QByteArray::number(double(outcome.placing.nanoseconds) / 1e9, 'f', 3) + " s.\n");
    const int status = reportWhatWasLeftOut(outcome);
    // Each file -k kept was reported; the status says that not everything was extracted.
    if (status == 0 && outcome.placing.kept > 0 && commandLine.keepOldFiles)
        return 2;
    return status;
}

int runConsoleTest(const CommandLine &commandLine)
{
    ExtractionSession session(consoleRequest(commandLine, RunMode::Test));
    session.setPasswordSource(consolePasswordSource(commandLine, session));
    bool walked = false;
    const bool quiet = commandLine.quiet;
    QObject::connect(&session, &ExtractionSession::walkStarting, [&] {
        walked = true;
        if (!quiet)
            printOut("File : " + consoleText(QFileInfo(commandLine.source).fileName()) + '\n');
    });
    ConsoleProgress progress(quiet ? ProgressStyle::None : commandLine.progress,
                             commandLine.verbose ? stdout : nullptr);
    progress.follow(session);
    showMessages(session, progress);

    const RunOutcome outcome = session.run();
    if (walked)
        progress.finish();
    if (outcome.failure == RunFailure::Broken) {
        printErr("Test failed: the backup is broken; see the error above.\n");
        adviseRescue();
        return 1;
    }
    if (!outcome.succeeded())
        return reportConsoleFailure(outcome, session, commandLine.source);
    // A selection that chose nothing tested nothing: no pass to tell, as an extraction tells no
    // folder.
    if (!outcome.unmatchedPatterns.isEmpty() && outcome.walk.entries == 0)
        return reportUnmatched(outcome);
    const int entries = outcome.walk.entries;
    // An entry whose output an extraction could not create is not decoded either.
    const int refused = outcome.walk.refused();
    const int failed = outcome.walk.skipped.size() - refused;
    reportReplaced(outcome.walk, "would be extracted");
    if (failed > 0) {
        printErr(QByteArray("Test failed: ") + QByteArray::number(failed) + " of " +
                 countOf(entries, "entry", "entries") + " could not be decoded" +
                 (refused > 0 ? " and " + QByteArray::number(refused) + " cannot be extracted"
                              : QByteArray()) +
                 ".\n");
        return 1;
    }
    // The backup is whole, but an extraction would skip these, as it says: so does the status.
    if (refused > 0) {
        printErr(QByteArray("Test failed: ") + QByteArray::number(refused) + " of " +
                 countOf(entries, "entry", "entries") + " cannot be extracted.\n");
        const int unmatched = reportUnmatched(outcome);
        return unmatched ? unmatched : 2;
    }
    const int stored = outcome.walk.stored;
    // Decoding cleanly proves little when the options it went by are in doubt.
    const bool doubt = outcome.optionsInDoubt();
    QByteArray summary = (doubt ? "Test finished with warnings: " : "Test passed: ") +
                         countOf(entries, "entry", "entries");
    if (stored == 0)
        summary += " decoded.\n";
    else
        summary += " (" + QByteArray::number(entries - stored) + " decoded, " +
                   QByteArray::number(stored) + " stored without checksum).\n";
    // Quiet runs still end with their summary, on standard error with the messages.
    quiet ? printErr(summary) : printOut(summary);
    const int unmatched = reportUnmatched(outcome);
    return unmatched || !doubt ? unmatched : 2;
}

int runConsoleList(const CommandLine &commandLine)
{
    if (commandLine.json)
        return runConsoleJsonList(commandLine);
    ExtractionSession session(listingRequest(commandLine));
    QObject::connect(&session, &ExtractionSession::optionsLearned,
                     [](const ArchiveOptions &options) {
                         printOut(describeOptions(options.encrypted, options.compressionType));
                     });
    const Listing listing = runListing(session, commandLine);
    const RunOutcome &outcome = listing.outcome;
    if (outcome.failure == RunFailure::CannotRead || outcome.failure == RunFailure::CannotOpen ||
        outcome.failure == RunFailure::NotRegularFile ||
        outcome.failure == RunFailure::NotAnArchive)
        return reportConsoleFailure(outcome, session, commandLine.source);
    // A --sizes run that stopped before its walk has nothing to list.
    if (commandLine.sizes && outcome.failure != RunFailure::Broken && !outcome.succeeded())
        return reportConsoleFailure(outcome, session, commandLine.source);
    const auto sizeText = [](qint64 size) {
        return size >= 0 ? QByteArray::number(size) : QByteArray("-");
    };
    int width = 1;
    int storedWidth = 1;
    qint64 stored = 0;
    qint64 total = 0;
    for (const ListedEntry &entry : listing.entries) {
        width = qMax(width, int(sizeText(entry.size).size()));
        storedWidth = qMax(storedWidth, int(QByteArray::number(entry.stored).size()));
        stored += entry.stored;
        total += qMax<qint64>(0, entry.size);
    }
    // The date column appears when some entry holds a modification time.
    const bool dated = std::any_of(listing.entries.cbegin(), listing.entries.cend(),
                                   [](const ListedEntry &entry) { return entry.mtime > 0; });
    for (const ListedEntry &entry : listing.entries) {
        // Stored bytes that are no UTF-8 are shown as \xNN, as in the walk's messages.
        const bool topLevel = entry.rawPrefix.isEmpty() || entry.rawPrefix == ".";
        const QString name = shownBytes(entry.rawName);
        const QString path =
            topLevel ? name : shownBytes(entry.rawPrefix) + QLatin1Char('/') + name;
        // With --sizes the real size comes first, then the stored one; otherwise the one size
        // known, which the total line names as stored unless the backup is plain.
        const QByteArray sizes =
            commandLine.sizes
                ? sizeText(entry.size).rightJustified(width, ' ') + "  " +
                      QByteArray::number(entry.stored).rightJustified(storedWidth, ' ')
                : QByteArray::number(entry.stored).rightJustified(storedWidth, ' ');
        printOut(sizes + "  " + (dated ? listedDate(entry.mtime) + "  " : QByteArray()) +
                 consoleText(path) + '\n');
    }
    const QByteArray count = countOf(listing.entries.size(), "entry", "entries") + ", ";
    // A sum of the sizes known is no total when one is missing: then only the stored one is.
    if (commandLine.sizes && listing.sizesKnown)
        printOut(count + countOf(total, "byte", "bytes") + " (" + QByteArray::number(stored) +
                 " stored)\n");
    else if (!commandLine.sizes && isPlain(outcome.options))
        printOut(count + countOf(stored, "byte", "bytes") + '\n');
    else
        printOut(count + countOf(stored, "byte", "bytes") + " stored\n");
    if (outcome.failure == RunFailure::Broken) {
        adviseRescue();
        return 1;
    }
    if (!outcome.succeeded())
        return reportConsoleFailure(outcome, session, commandLine.source);
    if (const int undecoded = reportUndecoded(listing))
        return undecoded;
    return listingStatus(listing, commandLine);
}
