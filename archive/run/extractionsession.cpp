#include "archive/run/extractionsession.h"

#include "archive/output/entryoutput.h"
#include "archive/output/errortext.h"
#include "archive/output/filedescriptor.h"
#include "archive/output/outputfolder.h"
#include "archive/output/stagingfolder.h"
#include "archive/read/backupfile.h"
#include "archive/read/passwordcheck.h"
#include "archive/run/extraction.h"
#include "archive/run/messages.h"
#include "archive/run/sessionwalk.h"
#include "archive/run/sourcecheck.h"
#include "archive/run/streamedsource.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>

ExtractionSession::ExtractionSession(const Request &runRequest)
    : request(runRequest),
      folder(makesFolder() ? request.destination + QLatin1Char('/') + sourceBaseName(request.source)
             : restores()  ? request.destination
                           : QString())
{
    // The window receives the facts on its own thread.
    qRegisterMetaType<ProgressFacts>();
    qRegisterMetaType<RunMessage::Kind>();
}

ExtractionSession::~ExtractionSession() = default;

void ExtractionSession::noteProgress(qint64 position)
{
    meter.update(position);
    // Without a size there is no percentage to give: the facts say how much was read.
    const float percent = meter.percent();
    if (percent >= 0)
        emit progress(percent);
    if (meter.due())
        emit progressFacts(meter.facts());
}

bool ExtractionSession::makeOutputFolder(RunOutcome &outcome)
{
    // Made and opened once, by descriptor, so that the reason is known and the walk and the
    // clean-up keep to this folder whatever happens to its path.
    outputDir = std::make_unique<OutputFolder>();
    const int cause = outputDir->make(request.destination, sourceBaseName(request.source));
    if (cause == 0)
        return true;
    outcome.failure = RunFailure::CannotCreateFolder;
    switch (cause) {
    case EEXIST:
        outcome.folderError = FolderError::Exists;
        break;
    case ENOENT:
        outcome.folderError = FolderError::NoDestination;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        outcome.folderError = FolderError::PermissionDenied;
        break;
    default:
        outcome.folderError = FolderError::Other;
        outcome.folderErrorText = errorText(cause);
        break;
    }
    return false;
}

bool ExtractionSession::makeStagingFolder(RunOutcome &outcome)
{
    staging = std::make_unique<StagingFolder>();
    int cause = staging->openTarget(request.destination);
    if (cause == 0) {
        staging->removeLeftOvers([this](const QByteArray &name) {
            report(leftOverStagingMessage(folder + QLatin1Char('/') + QFile::decodeName(name)));
        });
        cause = staging->make();
    }
    if (cause == 0)
        return true;
    outcome.failure = RunFailure::CannotExtractInto;
    switch (cause) {
    case ENOENT:
        outcome.folderError = FolderError::NoDestination;
        break;
    case ENOTDIR:
        outcome.folderError = FolderError::NotAFolder;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        outcome.folderError = FolderError::PermissionDenied;
        break;
    default:
        outcome.folderError = FolderError::Other;
        outcome.folderErrorText = errorText(cause);
        break;
    }
    staging.reset();
    return false;
}

void ExtractionSession::placeStaged(RunOutcome &outcome)
{
    PlacingSettings settings;
    settings.existing = request.existingFiles;
    // Before the last file a stop is refused, as after the walk of a new folder: the run then ends
    // with everything in place rather than all but one.
    settings.mayGoOn = [this](int index) {
        if (index + 1 < staged.size())
            return !stop.load();
        int state = Running;
        return stopState.compare_exchange_strong(state, TooLateToStop);
    };
    settings.kept = [this](const StagedFile &file) { report(keptExistingMessage(file.shownPath)); };
    settings.refused = [this, &outcome](const SkippedEntry &entry) {
        outcome.walk.skipped.append(entry);
        --outcome.walk.written;
        report({RunMessage::Kind::Error, skipMessage(entry)});
    };
    // The replaced files' old contents are freed after the placing, not during it.
    StagingFolder oldFiles;
    oldFiles.shareTarget(*staging);
    if (request.existingFiles == ExistingFiles::Replace && oldFiles.make() == 0)
        settings.oldFiles = oldFiles.fd();
    outcome.placing = placeStagedFiles(staging->fd(), staging->targetFd(), staged, settings);
    oldFiles.remove();
    if (outcome.placing.interrupted) {
        outcome.failure = RunFailure::Stopped;
        outcome.stopped = true;
    }
}

void ExtractionSession::report(const RunMessage &message)
{
    // As the archive reports the walk's messages: the log's line with its time, and the message.
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    emit logMessage(QStringLiteral("[%1] %2").arg(stamp, message.text));
    emit error(message.text, message.kind);
}

bool ExtractionSession::removeOutput()
{
    if (staging)
        staging->remove();
    if (!outputDir)
        return false;
    outputDir->remove();
    return true;
}

RunOutcome ExtractionSession::run()
{
    RunOutcome outcome;
    outcome.failure = sourceFailure(request.source);
    if (outcome.failure != RunFailure::None)
        return outcome;
    if ((makesFolder() || restores()) && request.spaceCheck && !request.rescue) {
        outcome.space = spaceFor(request);
        if (!outcome.space.enough()) {
            outcome.failure = RunFailure::NotEnoughSpace;
            return outcome;
        }
    }
    if (makesFolder() && !makeOutputFolder(outcome))
        return outcome;
    if (restores() && !makeStagingFolder(outcome))
        return outcome;
    runChecked(outcome);
    releaseHeld();
    noteSelection(outcome);
    if (restores()) {
        if (outcome.succeeded())
            placeStaged(outcome);
        // Whatever was not put in place goes: kept files, and all of a run that failed.
        staging->remove();
    }
    // A stop asked for after the walk's last read still stops the run: whoever asked is told the
    // run was stopped, so nothing may stay that looks like its result. One asked for from here on
    // is refused: the run ends as it is.
    // A restore past its last file decided it already.
    int state = Running;
    if (!stopState.compare_exchange_strong(state, TooLateToStop) && state == StopAsked &&
        outcome.failure != RunFailure::Stopped) {
        outcome.failure = RunFailure::Stopped;
        outcome.stopped = true;
    }
    if (!outcome.succeeded() && makesFolder())
        outputDir->remove();
    return outcome;
}

bool ExtractionSession::requestStop()
{
    int state = Running;
    if (!stopState.compare_exchange_strong(state, StopAsked) && state != StopAsked)
        return false;
    stop.store(true);
    return true;
}

void ExtractionSession::noteSelection(RunOutcome &outcome)
{
    outcome.outputError = outputError.load();
    if (!outcome.succeeded() || !outcome.walk.reachedEnd)
        return;
    outcome.unmatchedPatterns = request.selection.unmatched();
    // A run that chose nothing leaves no empty folder behind.
    if (!outcome.unmatchedPatterns.isEmpty() && outcome.walk.entries == 0 && makesFolder())
        outputDir->remove();
}

std::unique_ptr<BackupFile> ExtractionSession::openArchive(const QString &password,
                                                           std::unique_ptr<QIODevice> device)
{
    if (stream && !device)
        return nullptr;
    auto archive = device ? std::make_unique<BackupFile>(std::move(device), password)
                          : std::make_unique<BackupFile>(request.source, password);
    if (!archive->open())
        return nullptr;
    // Progress is how far the walk has come through the archive; the reads of the checks before
    // it do not count.
    BackupFile *file = archive.get();
    // Direct connections: the session runs on whichever thread calls run(), and passes the
    // archive's reports on from there.
    connect(
        file, &BackupFile::progress, this,
        [this, file] {
            if (!walking)
                return;
            noteProgress(file->pos());
            if (request.afterEachRead)
                request.afterEachRead();
        },
        Qt::DirectConnection);
    connect(
        file, &BackupFile::logMessage, this,
        [this](const QString &line) {
            if (holding)
                held.push_back({Held::Log, {}, line});
            else
                emit logMessage(line);
        },
        Qt::DirectConnection);
    // Once the output descriptor fails, what the walk says about the entries in flight is moot.
    file->setMessageListener([this](const RunMessage &message) {
        if (outputError.load() != 0)
            return;
        if (holding)
            held.push_back({Held::Message, message, {}});
        else
            emit error(message.text, message.kind);
    });
    return archive;
}

WalkSettings ExtractionSession::walkSettings(bool passwordVerified)
{
    WalkSettings settings;
    settings.jobs = request.jobs;
    settings.stop = &stop;
    if (request.selection.selects())
        settings.selection = &request.selection;
    settings.chosenPaths = &request.chosenPaths;
    settings.passwordVerified = passwordVerified;
    settings.reports.started = [this](const QString &path) { meter.setCurrentFile(path); };
    settings.reports.kept = [this](const QString &path) {
        if (holding)
            held.push_back({Held::Kept, {}, path});
        else
            emit entryKept(path);
    };
    if (restores())
        settings.reports.written = [this](const OutputNote &note) {
            // A later entry of the same path replaced the earlier's file: put in place once.
            if (stagedKeys.contains(note.key))
                return;
            stagedKeys.insert(note.key);
            staged.append({note.key.split('/'), note.shownPath, note.storedPath});
        };
    return settings;
}

bool ExtractionSession::beginStream(RunOutcome &outcome)
{
    // Spooled in the output's file system, so that a site's server needs no room for the archive
    // elsewhere; a run that makes no folder spools in the temporary folder.
    FileDescriptor temporary;
    int spoolFolder = outputDir ? outputDir->fd() : staging ? staging->fd() : -1;
    if (spoolFolder < 0) {
        temporary.reset(::open(QFile::encodeName(QDir::tempPath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        spoolFolder = temporary.get();
    }
    const int folderError = spoolFolder < 0 ? errno : 0;
    stream = std::make_unique<StreamedSource>(request.source, &stop);
    if (folderError != 0) {
        spoolFailed(outcome, errorText(folderError));
        return false;
    }
    // A rescue works on the whole archive: a stream is spooled to its end.
    const StreamedSource::Begun begun = stream->begin(spoolFolder, request.rescue);
    if (begun == StreamedSource::Begun::CannotOpen)
        outcome.failure = RunFailure::CannotOpen;
    else if (begun == StreamedSource::Begun::SpoolFailed)
        spoolFailed(outcome, stream->failure());
    return begun == StreamedSource::Begun::Ok;
}

void ExtractionSession::spoolFailed(RunOutcome &outcome, const QString &reason)
{
    outcome.failure = RunFailure::DiskFull;
    outcome.walk.brokenMessage = spoolFailedMessage(reason);
    emit logMessage(QStringLiteral("[%1] %2").arg(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        outcome.walk.brokenMessage));
    emit error(outcome.walk.brokenMessage, RunMessage::Kind::Error);
}

std::unique_ptr<BackupFile> ExtractionSession::openSource(const QString &password)
{
    return stream ? openArchive(password, stream->spoolFile()) : openArchive(password);
}

bool ExtractionSession::checkEnd(BackupFile &archive, RunOutcome &outcome)
{
    if (request.rescue)
        return true;
    outcome.failure = endsFailure(archive);
    return outcome.failure == RunFailure::None;
}

bool ExtractionSession::streamEndsWithMarker(BackupFile &archive)
{
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (archive.read(block.data(), block.size()) > 0) {
    }
    return stream->endedWithMarker();
}

void ExtractionSession::releaseHeld()
{
    holding = false;
    for (const Held &report : held) {
        if (report.kind == Held::Log)
            emit logMessage(report.text);
        else if (report.kind == Held::Message)
            emit error(report.message.text, report.message.kind);
        else
            emit entryKept(report.text);
    }
    held.clear();
}

void ExtractionSession::runChecked(RunOutcome &outcome)
{
    if (readsAsStream(request.source) && !beginStream(outcome))
        return;
    std::unique_ptr<BackupFile> archive = openSource(request.password);
    if (!archive) {
        outcome.failure = RunFailure::CannotOpen;
        return;
    }
    // The options are read once per run; an empty archive has none.
    if (archive->size() > 0)
        archive->probeOptions();
    outcome.options = archive->options();
    // A stream that goes on past its spool is walked from there, and its end checked at its end.
    bool endLater = stream && !stream->whole();

    if (request.mode == RunMode::List) {
        emit optionsLearned(outcome.options);
        if (endLater) {
            archive = openArchive(request.password, stream->walkDevice());
            if (!archive) {
                outcome.failure = RunFailure::CannotOpen;
                return;
            }
            archive->setOptions(outcome.options);
        }
        walking = true;
        outcome.walk = listEntryHeaders(*archive, walkSettings(false),
                                        entryVisitor ? entryVisitor
                                                     : EntryVisitor([](const EntryHeader &) {}));
        if (!outcome.walk.reachedEnd)
            outcome.failure = RunFailure::Broken;
        else if (endLater ? !streamEndsWithMarker(*archive) : !archive->endsWithEndOfFileMarker())
            outcome.failure = RunFailure::MissingEndOfFileMarker;
        return;
    }

    if (!endLater && !checkEnd(*archive, outcome))
        return;
    const bool asks = outcome.options.encrypted && request.password.isEmpty();
    PasswordCheck check = PasswordCheck::Wrong;
    for (int tries = 1; check == PasswordCheck::Wrong; ++tries) {
        if (asks) {
            const std::optional<QString> given =
                passwordSource ? passwordSource() : std::optional<QString>();
            if (!given) {
                outcome.failure = RunFailure::PasswordRequired;
                return;
            }
            // An archive keeps the password it was opened with: reopen it with the one given.
            request.password = *given;
            archive = openSource(request.password);
            if (!archive) {
                outcome.failure = RunFailure::CannotOpen;
                return;
            }
            archive->setOptions(outcome.options);
        }
        // A stream's first encrypted entries are spooled for the check: the password is judged on
        // them as on a file's, before anything is written.
        if (endLater && outcome.options.encrypted) {
            if (!stream->readForPassword(outcome.options, request.password)) {
                spoolFailed(outcome, stream->failure());
                return;
            }
            archive = openSource(request.password);
            if (!archive) {
                outcome.failure = RunFailure::CannotOpen;
                return;
            }
            archive->setOptions(outcome.options);
            endLater = !stream->whole();
            if (!endLater && !checkEnd(*archive, outcome))
                return;
        }
        // Caught before anything is written: a wrong password would fail every encrypted file.
        check = checkPassword(*archive);
        if (check == PasswordCheck::Wrong && (!asks || tries >= request.passwordTries)) {
            outcome.failure = RunFailure::WrongPassword;
            return;
        }
    }
    const WalkSettings settings = walkSettings(check == PasswordCheck::Correct);
    if (endLater) {
        archive = openArchive(request.password, stream->walkDevice());
        if (!archive) {
            outcome.failure = RunFailure::CannotOpen;
            return;
        }
        archive->setOptions(outcome.options);
        // What the walk says stands only if the stream ends as an archive: held until then.
        holding = true;
    }

    if (request.countSizes && request.mode == RunMode::Test && !request.rescue)
        emit optionsLearned(outcome.options);
    emit walkStarting();
    meter = ProgressMeter(progressTotal(*archive), request.progressClock);
    walking = true;
    // Told where the run's messages begin, so that the window's log, cleared then, keeps them.
    if (outcome.options.nested)
        archive->report(nestedOptionsMessage(outcome.options.metadataPath));
    if (!outcome.options.readable())
        archive->report(unreadableOptionsMessage(outcome.options));
    const WalkDestination destination{outputDir ? outputDir->fd()
                                      : staging ? staging->fd()
                                                : -1,
                                      folder, &outputError, &stop};
    walkForRequest(*archive, request, settings, destination, entryVisitor, outcome);
    if (endLater && outcome.failure != RunFailure::Stopped &&
        outcome.failure != RunFailure::DiskFull && !streamEndsWithMarker(*archive)) {
        // As a file's run would have: refused before the walk, nothing of it said.
        held.clear();
        holding = false;
        const ArchiveOptions options = outcome.options;
        outcome = RunOutcome();
        outcome.options = options;
        outcome.failure = RunFailure::MissingEndOfFileMarker;
        return;
    }
    if (outcome.failure == RunFailure::None && archive->size() > 0)
        reachedEnd(archive->size());
    else if (outcome.failure == RunFailure::None && archive->streamed())
        reachedEnd(archive->pos());
    if (outcome.walk.unframed > 0)
        archive->report(unframedEntriesMessage(outcome.walk.unframed));
}

qint64 ExtractionSession::progressTotal(const BackupFile &archive) const
{
    const qint64 size = archive.size();
    return size >= 0 ? size : qMax<qint64>(-1, request.streamSize);
}

void ExtractionSession::reachedEnd(qint64 size)
{
    meter.reachEnd(size);
    emit progress(100);
    if (meter.due())
        emit progressFacts(meter.facts());
}
