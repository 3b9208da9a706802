/*
 * Renders a filled RescueAccount twice: as plain text for a reader and as one JSON document for a
 * program. Each public function walks the partial, lost and skipped lists in the order they were
 * filled. A helper of its own turns a single entry into a line or an object. Nothing is changed or
 * kept between calls, so the two can run in either order.
 */
#include "archive/rescue/rescueaccount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The singular is used for exactly 1, so zero reads "0 files". The words pass through
// QLatin1String and must stay Latin-1.
QString count(qint64 n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Collects only the findings that apply and joins them with semicolons. A stored entry of 1000
// bytes, cut off with 400 missing, reads: cut off; 400 of 1000 stored bytes missing; 600 bytes
// written.
QString entryLine(const RescuedEntry &entry)
{
    QStringList parts;
    for (const DamagedPiece &piece : entry.damaged)
        parts << QStringLiteral("piece %1 at byte %2 (%3) does not decode")
                     .arg(piece.index)
                     .arg(piece.offset)
                     .arg(count(piece.storedLength, "stored byte", "stored bytes"));
    // Offset 0 would be a real position, so only a negative value means that there was no break.
    if (entry.brokenAt >= 0)
        parts << QStringLiteral("framing breaks at byte %1").arg(entry.brokenAt);
    if (entry.missingStored > 0)
        parts << QStringLiteral("%1 of %2 missing")
                     .arg(entry.missingStored)
                     .arg(count(entry.size, "stored byte", "stored bytes"));
    // Stored content counts no pieces, so its written part is told in bytes, size less what is
    // missing. A lost entry has partial unset and gets neither wording.
    if (entry.partial && entry.stored)
        parts << QStringLiteral("%1 written")
                     .arg(count(entry.size - entry.missingStored, "byte", "bytes"));
    else if (entry.partial)
        parts << QStringLiteral("%1 written").arg(count(entry.piecesWritten, "piece", "pieces"));
    // Found last but put first, so the cause is read before its details.
    if (!entry.reason.isEmpty())
        parts.prepend(entry.reason);
    return QStringLiteral("%1 (header at byte %2): %3")
        .arg(entry.path)
        .arg(entry.headerOffset)
        .arg(parts.join(QStringLiteral("; ")));
}

// Offsets and lengths become doubles, the number type of JSON, which hold whole numbers exactly up
// to 2^53. Most keys are present even when zero or empty; the two inserted below appear only where
// they apply.
QJsonObject entryJson(const RescuedEntry &entry)
{
    QJsonArray pieces;
    for (const DamagedPiece &piece : entry.damaged)
        pieces.append(QJsonObject{{QStringLiteral("index"), piece.index},
                                  {QStringLiteral("offset"), double(piece.offset)},
                                  {QStringLiteral("storedLength"), double(piece.storedLength)}});
    QJsonObject object{{QStringLiteral("path"), entry.path},
                       {QStringLiteral("headerOffset"), double(entry.headerOffset)},
                       {QStringLiteral("size"), double(entry.size)},
                       {QStringLiteral("piecesWritten"), entry.piecesWritten},
                       {QStringLiteral("damagedPieces"), pieces},
                       {QStringLiteral("missingStoredBytes"), double(entry.missingStored)},
                       {QStringLiteral("reason"), entry.reason}};
    // The -1 for no break is never written out: a reader tests for the key instead.
    if (entry.brokenAt >= 0)
        object.insert(QStringLiteral("framingBrokenAt"), double(entry.brokenAt));
    // Only for content stored as it is, written in part: it has no pieces to count.
    if (entry.partial && entry.stored)
        object.insert(QStringLiteral("bytesWritten"), double(entry.size - entry.missingStored));
    return object;
}
} // namespace

QString rescueAccountText(const RescueAccount &account, bool testRun)
{
    // The insertion below counts two characters back from the end, the full stop and the line
    // feed. It therefore has to happen while this heading is still all of the text, before another
    // line is added.
    QString text = QStringLiteral("Rescue: %1 %2 whole, %3 in part, %4 lost.\n")
                       .arg(count(account.whole, "file", "files"))
                       .arg(QLatin1String(testRun ? "decoded" : "extracted"))
                       .arg(account.partial.size())
                       .arg(account.lost.size());
    // Before the heading's full stop.
    if (account.replaced > 0)
        text.insert(text.size() - 2,
                    QStringLiteral(", %1 replaced by a later entry of the same path")
                        .arg(account.replaced));
    // These files are not in the whole count of the heading, so this line is where the text tells
    // of them.
    if (account.asStored > 0)
        text += QStringLiteral("As stored: %1 %2 as they are stored, and may still be compressed "
                               "or encrypted.\n")
                    .arg(count(account.asStored, "file", "files"))
                    .arg(QLatin1String(testRun ? "taken" : "written"));
    // RescueLedger::finish() must have run by now: until then the list, and the count in the
    // heading, still hold parts that a later entry replaced.
    for (const RescuedEntry &entry : account.partial)
        text += QStringLiteral("In part: ") + entryLine(entry) + QLatin1Char('\n');
    for (const RescuedEntry &entry : account.lost)
        text += QStringLiteral("Lost: ") + entryLine(entry) + QLatin1Char('\n');
    // The end is exclusive, so the plain difference is the length: 1024 to 2048 is 1024 bytes.
    for (const SkippedRange &range : account.skipped)
        text += QStringLiteral("Damage: bytes %1 to %2 (%3) hold no readable entry header; "
                               "skipped.\n")
                    .arg(range.begin)
                    .arg(range.end)
                    .arg(count(range.end - range.begin, "byte", "bytes"));
    // Depends on endMarker alone; cutOff is told only in the JSON.
    if (!account.endMarker)
        text += QStringLiteral("Damage: the archive ends at byte %1 without its end-of-file "
                               "marker.\n")
                    .arg(account.archiveSize);
    return text;
}

// Takes no testRun, so the document does not say whether the files were written or only decoded.
QByteArray rescueAccountJson(const RescueAccount &account)
{
    QJsonArray partial, lost, skipped;
    for (const RescuedEntry &entry : account.partial)
        partial.append(entryJson(entry));
    for (const RescuedEntry &entry : account.lost)
        lost.append(entryJson(entry));
    for (const SkippedRange &range : account.skipped)
        skipped.append(QJsonObject{{QStringLiteral("begin"), double(range.begin)},
                                   {QStringLiteral("end"), double(range.end)}});
    // The damaged value comes from account.damaged(), so it is also true when the only findings
    // are files taken as stored or an absent end marker.
    QJsonObject root{{QStringLiteral("archiveSize"), double(account.archiveSize)},
                     {QStringLiteral("endMarker"), account.endMarker},
                     {QStringLiteral("cutOff"), account.cutOff},
                     {QStringLiteral("whole"), account.whole},
                     {QStringLiteral("partial"), partial},
                     {QStringLiteral("lost"), lost},
                     {QStringLiteral("skipped"), skipped},
                     {QStringLiteral("damaged"), account.damaged()}};
    // Only where there are any: the account of every other run stays as it was.
    if (account.asStored > 0)
        root.insert(QStringLiteral("asStored"), account.asStored);
    // A reader has to take an absent key as zero.
    if (account.replaced > 0)
        root.insert(QStringLiteral("replaced"), account.replaced);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
