/*
 * Picks where a walk's entries go, runs the walk and translates its end into the run's failure.
 * walkForRequest() sends a rescue one way and the other runs through walkEntries(), which chooses
 * between a descriptor, a folder, a count of sizes and a plain test. Both store the walk's result
 * in the outcome first and derive the failure from it, leaving the failure untouched when the walk
 * ended well. The outcome's options must be filled in beforehand, since they decide whether
 * headers alone can give the sizes.
 */
#include "archive/run/sessionwalk.h"

#include "archive/output/countingtarget.h"
#include "archive/output/directorytarget.h"
#include "archive/output/stdouttarget.h"
#include "archive/output/testtarget.h"
#include "archive/read/backupfile.h"
#include "archive/rescue/rescuewalk.h"
#include "archive/run/extraction.h"
#include "archive/run/sourcecheck.h"

namespace {
// A test run places its entries as an extraction into the current folder would: below a folder
// named after the archive.
QString testRoot(const ExtractionSession::Request &request)
{
    // An archive at "/data/photos.old.ab" gives "photos", and standard input gives "backup".
    return sourceBaseName(request.source);
}

void walkEntries(BackupFile &archive, const ExtractionSession::Request &request,
                 const WalkSettings &settings, const WalkDestination &destination,
                 const ExtractionSession::EntryVisitor &visitor, RunOutcome &outcome)
{
    // A descriptor, where 0 is a valid one, takes precedence over the output folder. The visitor
    // is called only in the two branches that count sizes.
    if (request.mode == RunMode::Extract && request.outputFd >= 0) {
        StreamTarget target(request.outputFd, destination.outputError, destination.stop);
        outcome.walk = extractEntries(archive, target, settings);
    } else if (request.mode == RunMode::Extract) {
        DirectoryTarget target(destination.folderFd, destination.folder,
                               OutputSettings{request.restoreTimes, !request.inPlace});
        outcome.walk = extractEntries(archive, target, settings);
    } else if (request.countSizes && !request.checkPlaces && !outcome.options.encrypted &&
               !outcome.options.compressed()) {
        // Every entry of a plain archive decodes to its stored bytes: its headers say all, and
        // its contents, however large, need not be read.
        outcome.walk =
            listEntryHeaders(archive, settings, [&visitor, &outcome](const EntryHeader &header) {
                // The same size stands twice because stored and decoded content are equally long
                // here.
                outcome.sizes.append({BackupFile::storedPathOf(header), header.size, header.size});
                if (visitor)
                    visitor(header);
            });
        // No target takes part in a walk over headers, so the counts are set here: each entry met
        // counts as stored and written, just as far as the walk came.
        outcome.walk.stored = outcome.walk.written = outcome.walk.entries;
    } else if (request.countSizes) {
        CountingTarget target(testRoot(request), request.checkPlaces);
        outcome.walk =
            testEntries(archive, target, settings, [&visitor, &target](const EntryHeader &header) {
                // The target learns of the entry before the visitor does. The lambda holds the
                // target by reference, which works because the walk ends before the target goes
                // out of scope.
                target.enter(header);
                if (visitor)
                    visitor(header);
            });
        // Read only after the walk, when the target has seen the entries it counts.
        outcome.sizes = target.sizes();
    } else {
        TestTarget target(testRoot(request));
        outcome.walk = testEntries(archive, target, settings);
    }
    outcome.stopped = outcome.walk.stopped;
    // The order decides what is reported: a walk that was stopped or ran out of disk may also have
    // missed the end, and must not be called broken for that. A stop outranks a full disk.
    if (outcome.walk.stopped)
        outcome.failure = RunFailure::Stopped;
    else if (outcome.walk.diskFull)
        outcome.failure = RunFailure::DiskFull;
    else if (!outcome.walk.reachedEnd)
        outcome.failure = RunFailure::Broken;
}

// On as many threads as an extraction; the results are the same at any number.
void rescue(BackupFile &archive, const ExtractionSession::Request &request,
            const WalkSettings &settings, const WalkDestination &destination, RunOutcome &outcome)
{
    outcome.rescued = true;
    // Held through the base class because the kind is chosen at run time; the walk only borrows
    // the pointer. Any mode but Extract gets the test target.
    std::unique_ptr<OutputTarget> target;
    if (request.mode == RunMode::Extract)
        target = std::make_unique<DirectoryTarget>(destination.folderFd, destination.folder,
                                                   OutputSettings{request.restoreTimes});
    else
        target = std::make_unique<TestTarget>(testRoot(request));
    // Fills two parts of the outcome: the walk by its return value, the rescue account by
    // reference. The end marker tested below comes from that account.
    outcome.walk = rescueEntries(archive, target.get(), outcome.rescue, settings);
    outcome.stopped = outcome.walk.stopped;
    // Missing the end is no failure of a rescue. An archive without entries still succeeds if its
    // end marker was found; only when both are absent is it no archive.
    if (outcome.walk.stopped)
        outcome.failure = RunFailure::Stopped;
    else if (outcome.walk.diskFull)
        outcome.failure = RunFailure::DiskFull;
    else if (outcome.walk.entries == 0 && !outcome.rescue.endMarker)
        outcome.failure = RunFailure::NotAnArchive; // nothing in it reads as an archive
}
} // namespace

void walkForRequest(BackupFile &archive, const ExtractionSession::Request &request,
                    const WalkSettings &settings, const WalkDestination &destination,
                    const ExtractionSession::EntryVisitor &visitor, RunOutcome &outcome)
{
    // A rescue is decided before anything else, so the size count and the visitor play no part in
    // it.
    if (request.rescue)
        rescue(archive, request, settings, destination, outcome);
    else
        walkEntries(archive, request, settings, destination, visitor, outcome);
}
