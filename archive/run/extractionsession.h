#pragma once

#include "archive/output/existingfiles.h"
#include "archive/output/stagedplacement.h"
#include "archive/read/entryheader.h"
#include "archive/run/entryselection.h"
#include "archive/run/progressmeter.h"
#include "archive/run/runmessage.h"
#include "archive/run/runoutcome.h"
#include "archive/run/walksettings.h"

class BackupFile;
class OutputFolder;
class StagingFolder;
class QIODevice;
class StreamedSource;

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One run over one archive, the same for both faces: the output folder, the options probe, the
// end-of-file check, the password, its check, the walk and the clean-up after a failure. A face
// supplies the password when asked and presents what the run reports.
class ExtractionSession : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        RunMode mode = RunMode::Extract;
        QString source;
        QString destination; // the output folder is made below it (Extract only)
        // Extract into destination itself, an existing folder, rather than into a new folder
        // below it (a restore; not with rescue). The walk writes into a staging folder inside
        // it; only once it has reached the end-of-file marker without a failure is each file
        // put in place, by one rename. Until then a failure or a stop leaves destination as it
        // was. Folders of the archive merge with those there; files there that the archive
        // does not hold are never touched.
        bool inPlace = false;
        // A restore: what is done where a regular file of the same path is there already.
        ExistingFiles existingFiles = ExistingFiles::Replace;
        QString password;      // empty: asked for when the archive turns out to be encrypted
        int passwordTries = 1; // how often the password is asked for while it is wrong
        int jobs = 1;          // threads that decode; 1 decodes on the reading thread alone
        bool rescue = false;   // get back what is intact from a damaged archive; keep the folder
        // Called on the walk's thread after each read of the walk: lets tests slow a run down.
        std::function<void()> afterEachRead;
        // The entries every mode keeps to; by default, all of them.
        EntrySelection selection;
        // Extract: >= 0 writes the chosen entries' contents to this descriptor, one after another,
        // and makes no folder.
        int outputFd = -1;
        bool restoreTimes = true; // extracted files get their stored modification time
        // Only the entries with these stored paths (BackupFile::storedPathOf) are extracted or
        // tested; the others are read past. Empty: all.
        QSet<QByteArray> chosenPaths;
        // Test: count the bytes every chosen entry decodes to; RunOutcome::sizes lists them, and
        // the entry visitor gets each header as the walk comes to it.
        bool countSizes = false;
        // A counting test run also refuses, with the same causes, the entries an extraction
        // would (as a plain test run always does); a listing of sizes only counts.
        bool checkPlaces = true;
        // The time source of the progress facts; empty: a monotonic clock. Lets tests step time.
        ProgressMeter::Clock progressClock;
        // The size its producer names for a source read as a stream, whose own size is not known
        // before its end (a download's length): the progress is a percentage of it. -1: none.
        // A source whose size is known goes by that.
        qint64 streamSize = -1;
        // Extract into a folder: before anything is made, refuse the run
        // (RunFailure::NotEnoughSpace) when the destination has less room than it will write
        // (checkSpace). A rescue is not checked: what its damaged archive holds is not known.
        bool spaceCheck = false;
    };

    // Asked for the password of an encrypted archive when the request holds none, and again after
    // a wrong one, up to Request::passwordTries times in all.
    // @return the password, or nothing when none can be had (a cancelled prompt).
    using PasswordSource = std::function<std::optional<QString>()>;
    using EntryVisitor = std::function<void(const EntryHeader &)>;

    explicit ExtractionSession(const Request &request);
    ~ExtractionSession() override;

    void setPasswordSource(PasswordSource source) { passwordSource = std::move(source); }
    // Receives the header of every chosen entry of a List run, and of a Test run that counts
    // sizes (before the entry is decoded), on the walk's thread.
    void setEntryVisitor(EntryVisitor visitor) { entryVisitor = std::move(visitor); }

    // destination + "/" + the archive's base name (the file name up to its first dot); a restore
    // (Request::inPlace): destination itself.
    const QString &outputFolder() const { return folder; }
    // Removes what the run has made so far, before its walk began: its new output folder, or a
    // restore's staging folder. For a face that ends the process before the run does (an
    // interrupt at the password prompt). @return true when a new output folder was removed.
    bool removeOutput();
    // The password the run used, once it has been asked for.
    const QString &password() const { return request.password; }

    // The space check of request (checkSpace); knownSize as there.
    static SpaceCheck spaceFor(const Request &request, qint64 knownSize = -1)
    {
        return checkSpace(request.source, request.destination, request.selection,
                          request.chosenPaths, knownSize);
    }

    // Runs the whole sequence. A failed Extract run removes its output folder.
    RunOutcome run();

    // Asks a running walk to stop before its next read; safe from any thread and from a signal
    // handler. @return false when it comes too late: the run is past its last look at the request
    // and ends as it is, its folder kept if it succeeded. A stop accepted always ends the run as
    // stopped, its folder removed.
    bool requestStop();

signals:
    // The archive options are known (List runs: before the headers are visited; Test runs that
    // count sizes: once the password is checked, before the walk).
    void optionsLearned(const ArchiveOptions &options);
    // Every check passed; the walk through the entries begins.
    void walkStarting();
    void progress(float percent);
    // The walk's progress with its speed, time left and current entry, at most a few times a
    // second (ProgressMeter::ShowEveryMs) and once more at the archive's end.
    void progressFacts(const ProgressFacts &facts);
    // An extract or test run kept the entry at this path (as -l shows it): written whole, or
    // decoded whole (a rescue: also written in part). In archive order, on the thread that runs the
    // session.
    void entryKept(const QString &path);
    // A message of the run: an error, or a warning where kind says so (the text alone never tells).
    void error(QString errorMessage, RunMessage::Kind kind);
    void logMessage(QString msg);

private:
    void runChecked(RunOutcome &outcome);
    bool makeOutputFolder(RunOutcome &outcome);
    // A restore: opens the folder, removes staging folders left by killed runs (each reported)
    // and makes this run's own.
    bool makeStagingFolder(RunOutcome &outcome);
    // A restore whose walk succeeded: puts every staged file in place.
    void placeStaged(RunOutcome &outcome);
    // A message of the session's own, told as the archive tells the walk's.
    void report(const RunMessage &message);
    // The walk has reached position of the archive's bytes.
    void noteProgress(qint64 position);
    // What the progress measures against: the archive's size, else the size named for the stream.
    qint64 progressTotal(const BackupFile &archive) const;
    // The walk reached the end-of-file marker: the bar and the facts are drawn at the end.
    void reachedEnd(qint64 size);
    // What the walk takes and tells, from the request.
    WalkSettings walkSettings(bool passwordVerified);
    // The archive opened with this password, its signals passed on as the session's own: the
    // source file, or the device given.
    std::unique_ptr<BackupFile> openArchive(const QString &password,
                                            std::unique_ptr<QIODevice> device = nullptr);
    // The source as the checks read it: the file, or a stream's spool.
    std::unique_ptr<BackupFile> openSource(const QString &password);
    // A stream source: opened and spooled up to its options. @return false when the run fails.
    bool beginStream(RunOutcome &outcome);
    void spoolFailed(RunOutcome &outcome, const QString &reason);
    // The end-of-file check a file's run makes first (a rescue does without).
    bool checkEnd(BackupFile &archive, RunOutcome &outcome);
    // Reads a walked stream to its end. @return whether it ended with the end-of-file marker.
    bool streamEndsWithMarker(BackupFile &archive);
    // Tells what a stream's walk held back, in order.
    void releaseHeld();

    Request request;
    QString folder;
    std::unique_ptr<StreamedSource> stream; // the source, when it is read as a stream
    // A stream's walk holds back what it reports until the stream's end shows it stands.
    struct Held
    {
        enum Kind
        {
            Log,
            Message,
            Kept
        } kind;
        RunMessage message;
        QString text;
    };
    bool holding = false;
    std::vector<Held> held;
    std::unique_ptr<OutputFolder> outputDir; // made by an Extract run
    std::unique_ptr<StagingFolder> staging;  // made by a restore
    QVector<StagedFile> staged;              // a restore's files, in archive order
    QSet<QByteArray> stagedKeys;
    PasswordSource passwordSource;
    EntryVisitor entryVisitor;
    bool walking = false;
    ProgressMeter meter;           // begun when the walk starts
    std::atomic<bool> stop{false}; // what the walk looks at
    // Whether a stop was asked for, or may no longer be: one atomic, so that the run's last look
    // and a request decide it between them once.
    enum StopState : int
    {
        Running,
        StopAsked,
        TooLateToStop
    };
    std::atomic<int> stopState{Running};
    std::atomic<int> outputError{0}; // set by a failed write to request.outputFd
    bool makesFolder() const
    {
        return request.mode == RunMode::Extract && request.outputFd < 0 && !request.inPlace;
    }
    bool restores() const
    {
        return request.mode == RunMode::Extract && request.outputFd < 0 && request.inPlace;
    }
    // After the walk: the patterns that matched nothing; a folder that got nothing goes.
    void noteSelection(RunOutcome &outcome);
};
