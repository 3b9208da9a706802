/*
 * Runs a listing over an archive and shapes the result into one JSON document, with the helpers
 * that settle dates, sizes and the exit status. listingRequest picks the run mode; runListing
 * walks the session, fills a Listing through callbacks and settles each entry's real size once the
 * walk is over. runConsoleJsonList prints the document from that Listing before it judges the
 * outcome. The status is then settled in order: a failed run, undecoded entries, unmatched
 * patterns, options in doubt.
 */
#include "app/consolelisting.h"

#include "app/consoleextraction.h"
#include "app/consoletext.h"
#include "archive/read/headerfield.h"
#include "archive/run/entryselection.h"
#include "archive/run/extractionsession.h"
#include "decode/codecprofile.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
// The length of "yyyy-MM-dd HH:mm:ss": 10 for the date, 1 for the space and 8 for the time, so
// that the dash fills the same column.
constexpr int DateWidth = 19;

// True when the bytes are valid UTF-8: shownBytes then shows them as they are.
bool isUtf8(const QByteArray &bytes)
{
    // An invalid byte turns into the replacement character in fromUtf8 but into \xNN in
    // shownBytes, so the two texts then differ.
    return shownBytes(bytes) == QString::fromUtf8(bytes);
}
} // namespace

QByteArray listedDate(qint64 seconds)
{
    if (seconds <= 0)
        return QByteArray("-").leftJustified(DateWidth, ' ');
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toLatin1();
}

int reportUnmatched(const RunOutcome &outcome)
{
    for (const QString &pattern : outcome.unmatchedPatterns)
        printErr("Error: no entry matches '" + consoleText(pattern) + "'\n");
    // Asked before the entry count, so that a run without patterns over an empty archive gives 0,
    // not 1.
    if (outcome.unmatchedPatterns.isEmpty())
        return 0;
    // What the other patterns chose was done and kept: only a run that chose nothing failed.
    return outcome.walk.entries > 0 ? 2 : 1;
}

ExtractionSession::Request listingRequest(const CommandLine &commandLine)
{
    ExtractionSession::Request request =
        consoleRequest(commandLine, commandLine.sizes ? RunMode::Test : RunMode::List);
    request.countSizes = commandLine.sizes;
    request.checkPlaces = false;
    return request;
}

bool isPlain(const ArchiveOptions &options)
{
    return !options.encrypted && !options.compressed();
}

Listing runListing(ExtractionSession &session, const CommandLine &commandLine)
{
    Listing listing;
    if (commandLine.sizes)
        session.setPasswordSource(consolePasswordSource(commandLine, session));
    QObject::connect(&session, &ExtractionSession::error,
                     [](const QString &message, RunMessage::Kind kind) {
                         printErr(messageLine(message, kind));
                     });
    // Learned once the checks before the walk have passed.
    QObject::connect(&session, &ExtractionSession::optionsLearned,
                     [&listing] { listing.walked = true; });
    // header.size is the stored size; the -1 marks the real size as unknown until the loop after
    // the walk.
    session.setEntryVisitor([&listing](const EntryHeader &header) {
        listing.entries.append({header.rawPrefix, header.rawName, header.size, header.mtime, -1});
    });
    listing.outcome = session.run();
    // The counting run visits every entry it counts, in the same order.
    const QVector<EntrySize> &counted = listing.outcome.sizes;
    const bool plain = isPlain(listing.outcome.options);
    // Entries and counts pair by index. With --sizes, when 3 entries were listed but only 2
    // counted, the third gets -1.
    for (int i = 0; i < listing.entries.size(); ++i) {
        ListedEntry &entry = listing.entries[i];
        if (commandLine.sizes)
            entry.size = i < counted.size() ? counted.at(i).size : -1;
        else if (plain)
            entry.size = entry.stored;
    }
    // all_of is true for an empty list, so the last condition keeps a failed run that listed
    // nothing from claiming a known total of 0.
    listing.sizesKnown = std::all_of(listing.entries.cbegin(), listing.entries.cend(),
                                     [](const ListedEntry &entry) { return entry.size >= 0; }) &&
                         (plain || commandLine.sizes) &&
                         (listing.outcome.succeeded() || !listing.entries.isEmpty());
    return listing;
}

int reportUndecoded(const Listing &listing)
{
    const int failed = listing.outcome.walk.skipped.size();
    if (failed == 0)
        return 0;
    // The noun follows the total, not the failures: "1 of 5 entries", "1 of 1 entry".
    printErr("Error: " + QByteArray::number(failed) + " of " +
             QByteArray::number(listing.entries.size()) +
             (listing.entries.size() == 1 ? " entry" : " entries") + " could not be decoded.\n");
    return 1;
}

int runConsoleJsonList(const CommandLine &commandLine)
{
    ExtractionSession session(listingRequest(commandLine));
    const Listing listing = runListing(session, commandLine);
    const RunOutcome &outcome = listing.outcome;
    // A run refused before its walk has no document to give.
    if (!listing.walked)
        return reportConsoleFailure(outcome, session, commandLine.source);
    QJsonArray entries;
    qint64 stored = 0;
    qint64 total = 0;
    for (const ListedEntry &listed : listing.entries) {
        QJsonObject entry;
        // Valid UTF-8 as it is, control characters escaped by JSON; other bytes as \xNN, as -l
        // shows them, with the exact stored bytes beside them.
        entry.insert(QStringLiteral("path"), listedPath(listed.rawPrefix, listed.rawName));
        if (!isUtf8(listed.rawPrefix) || !isUtf8(listed.rawName)) {
            // An entry at the top has an empty or "." prefix and gives its name alone; prefix
            // "a/b" with name "c" gives "a/b/c".
            const bool topLevel = listed.rawPrefix.isEmpty() || listed.rawPrefix == ".";
            const QByteArray raw =
                topLevel ? listed.rawName : listed.rawPrefix + '/' + listed.rawName;
            entry.insert(QStringLiteral("pathBase64"), QString::fromLatin1(raw.toBase64()));
        }
        // Left out when unknown, so that a reader can tell it from an empty file's 0.
        if (listed.size >= 0)
            entry.insert(QStringLiteral("size"), double(listed.size));
        entry.insert(QStringLiteral("stored"), double(listed.stored));
        if (listed.mtime > 0)
            entry.insert(
                QStringLiteral("modified"),
                QDateTime::fromSecsSinceEpoch(listed.mtime, Qt::UTC).toString(Qt::ISODate));
        entries.append(entry);
        stored += listed.stored;
        // An unknown size is -1 and must not lower the sum, which is shown only when sizesKnown
        // holds.
        total += qMax<qint64>(0, listed.size);
    }
    QJsonObject document;
    document.insert(QStringLiteral("encrypted"), outcome.options.encrypted);
    document.insert(QStringLiteral("compression"),
                    QLatin1String(compressionName(outcome.options.compressionType)));
    document.insert(QStringLiteral("entryCount"), entries.size());
    if (listing.sizesKnown)
        document.insert(QStringLiteral("sizeTotal"), double(total));
    document.insert(QStringLiteral("storedTotal"), double(stored));
    document.insert(QStringLiteral("complete"), outcome.succeeded());
    document.insert(QStringLiteral("entries"), entries);
    // Printed ahead of the failure checks: a walk that broke off still gives the entries it
    // reached, with "complete" false.
    printOut(QJsonDocument(document).toJson(QJsonDocument::Indented));
    // Standard error is for the reader, the document for the program: the advice goes there too.
    if (outcome.failure == RunFailure::Broken) {
        adviseRescue();
        return 1;
    }
    if (!outcome.succeeded())
        return reportConsoleFailure(outcome, session, commandLine.source);
    // Comes before listingStatus so that entries that failed to decode give 1 even where a pattern
    // or doubtful options would give 2.
    if (const int undecoded = reportUndecoded(listing))
        return undecoded;
    return listingStatus(listing, commandLine);
}

int listingStatus(const Listing &listing, const CommandLine &commandLine)
{
    if (const int unmatched = reportUnmatched(listing.outcome))
        return unmatched;
    // The warnings said which options are in doubt, and the sizes rest on them.
    return commandLine.sizes && listing.outcome.optionsInDoubt() ? 2 : 0;
}
