/*
 * Reads an archive header by header, decodes each entry piece by piece and keeps what survives.
 * The outer loop owns the position: it hands a parsed header to the entry step and, where none
 * parses, jumps to the next one the resync search finds. The entry step picks a decode plan, opens
 * an output and pushes blocks through the framing walker, which cuts them into pieces for a
 * handler that absorbs decode failures. The handler's tallies then decide whether the entry is
 * whole, partial or lost. Counts go into the returned outcome, damage into the caller's account.
 */
#include "archive/rescuewalk.h"

#include "archive/backupfile.h"
#include "archive/entryoutput.h"
#include "archive/entrypolicy.h"
#include "archive/framingcheck.h"
#include "archive/headerfield.h"
#include "archive/headerresync.h"
#include "archive/messages.h"
#include "archive/outputtarget.h"
#include "decode/contentdecoder.h"
#include "decode/framingwalker.h"

namespace {
constexpr qint64 ReadBlockSize = 1 << 20;
// A piece's output is held back until the piece has decoded, so that nothing of a damaged piece is
// written; a piece that decodes to more than this is written as it comes.
constexpr qint64 HeldBackLimit = 16 << 20;

using Status = StreamDecoder::Status;

// Takes the pieces of one content from the framing walker and decodes each on its own: a piece
// that fails is noted and dropped, and the next one is decoded as if nothing had happened.
class TolerantPieces : public PieceHandler
{
public:
    // Holds output by reference, so the sink must outlive this object. A chunk carries a 4-byte
    // length field that the walker's length leaves out; it is added back so that offsets and sizes
    // describe the bytes in the archive.
    TolerantPieces(const DecodePlan &decodePlan, qint64 contentOffset, ByteSink &output)
        : plan(decodePlan), contentStart(contentOffset), out(output),
          lengthField(decodePlan.framing == DecodePlan::Framing::Chunked ? 4 : 0)
    {
    }

    Status begin(qint64 length) override
    {
        // With content at 1000 and chunks of 50 and 30 bytes, the pieces are noted as 54 bytes at
        // 1000 and 34 bytes at 1054.
        pieceOffset = contentStart + started;
        pieceLength = lengthField + length;
        started += pieceLength;
        // A fresh decoder for each piece, so no state of a failed one reaches the next.
        piece = makePieceDecoder(plan);
        pieceFailed = false;
        held.bytes.clear();
        return Status::Ok;
    }
    Status data(const char *bytes, qint64 size) override
    {
        // The rest of a dropped piece is swallowed with Ok; any other status would end the feeding
        // of the whole content.
        if (pieceFailed)
            return Status::Ok;
        // Content stored as it is cannot fail: it goes straight out.
        if (plan.framing == DecodePlan::Framing::Stored)
            return out.write(bytes, size) ? Status::Ok : Status::Stopped;
        const Status status = piece->feed(bytes, size, held);
        if (status == Status::Failed)
            return dropPiece();
        if (held.bytes.size() > HeldBackLimit && !flush())
            return Status::Stopped;
        return status == Status::Stopped ? Status::Stopped : Status::Ok;
    }
    Status end() override
    {
        // Counted before the failure test: a piece that failed to decode was still framed whole,
        // and is listed as damaged rather than missing.
        ended += pieceLength;
        if (pieceFailed)
            return Status::Ok;
        const Status status = piece->finish(held);
        if (status == Status::Failed)
            return dropPiece();
        if (status == Status::Stopped || !flush())
            return Status::Stopped;
        // Reached only once the last held bytes are out, so a piece whose final write fails is not
        // counted.
        ++written;
        return Status::Ok;
    }
    QString error() const override { return QString(); }

    qint64 ended = 0; // stored bytes of the pieces that were fed whole, decoded or not
    int written = 0;
    QVector<DamagedPiece> damaged;

private:
    Status dropPiece()
    {
        pieceFailed = true;
        held.bytes.clear();
        // Each earlier piece was either written or dropped, so the two counts add up to this
        // piece's zero-based index: after two written and one dropped, it is 3.
        damaged.append({damaged.size() + written, pieceOffset, pieceLength});
        return Status::Ok;
    }
    bool flush()
    {
        const bool ok =
            held.bytes.isEmpty() || out.write(held.bytes.constData(), held.bytes.size());
        // Emptied even when the write failed; both callers then return Stopped, so the bytes are
        // not needed again.
        held.bytes.clear();
        return ok;
    }

    DecodePlan plan;
    qint64 contentStart;
    ByteSink &out;
    const int lengthField;
    // Stored bytes of the pieces begun so far, from which the next piece's offset follows; it runs
    // ahead of ended while a piece is open.
    qint64 started = 0;
    qint64 pieceOffset = 0;
    qint64 pieceLength = 0;
    std::unique_ptr<StreamDecoder> piece;
    bool pieceFailed = false;
    ByteArraySink held;
};

QString listedPath(const EntryHeader &header)
{
    const bool topLevel = header.rawPrefix.isEmpty() || header.rawPrefix == ".";
    return topLevel ? shownBytes(header.rawName)
                    : shownBytes(header.rawPrefix) + QLatin1Char('/') + shownBytes(header.rawName);
}

// One object serves one run: run() resets the account but not the outcome, whose counts would add
// up over a second call.
class RescueWalk
{
public:
    // As in the extraction walk, the read block is no larger than the archive and left unfilled.
    RescueWalk(BackupFile &archive, OutputTarget &outputs, RescueAccount &rescueAccount)
        : file(archive), target(outputs), account(rescueAccount),
          block(int(qBound<qint64>(1, archive.size(), ReadBlockSize)), Qt::Uninitialized)
    {
        if (archive.encrypted() && !archive.password().isEmpty())
            key.emplace(archive.password());
    }

    WalkOutcome run();

private:
    // @return false when the walk must stop (asked to, or the disk is full).
    bool entry(const EntryHeader &header, qint64 headerOffset);
    // Reads count bytes of content into consumer (null: read past).
    // @return false when a stop was asked for.
    bool readContent(qint64 count, const std::function<void(const char *, qint64)> &consumer);
    void settle(RescuedEntry &record, bool partial);

    BackupFile &file;
    OutputTarget &target;
    RescueAccount &account;
    QByteArray block;
    std::optional<AesKey> key;
    WalkOutcome outcome;
};

WalkOutcome RescueWalk::run()
{
    const qint64 size = file.size();
    account = RescueAccount();
    account.archiveSize = size;
    HeaderResync resync(file.fileName(), size);
    qint64 pos = 0;
    while (size > 0 && pos < size) {
        if (file.stopRequested()) {
            outcome.stopped = true;
            return outcome;
        }
        // Handling an entry may leave the file elsewhere than at the next header, so pos decides
        // and the file follows.
        if (file.pos() != pos && !file.seek(pos))
            break;
        const QByteArray headerBlock = file.read(EntryHeaderLength);
        EntryHeader header;
        const bool complete = headerBlock.size() == EntryHeaderLength;
        const bool parses = complete && parseEntryHeader(headerBlock, header);
        if (parses && header.endOfArchive && pos + EntryHeaderLength == size) {
            account.endMarker = true;
            break;
        }
        // No readable header here (a block of zeros inside the archive counts as damage too):
        // search on for the next confirmed one.
        if (!parses || header.endOfArchive) {
            // An incomplete block means the file ends within it, so there is nothing to search.
            // Otherwise the search starts one byte on, or it could find the same spot again.
            // Damage at 5000 with the next header at 9000 is noted as {5000, 9000}, and the walk
            // resumes at 9000.
            const qint64 next = complete ? resync.findFrom(pos + 1) : -1;
            account.skipped.append({pos, next < 0 ? size : next});
            if (next < 0)
                break;
            pos = next;
            continue;
        }
        ++outcome.entries;
        if (!entry(header, pos))
            return outcome;
        // For an entry cut short this lands beyond size and ends the loop with no end marker seen,
        // which sets cutOff below.
        pos += EntryHeaderLength + header.size;
    }
    account.endMarker = account.endMarker || size == 0;
    account.cutOff = !account.endMarker;
    outcome.reachedEnd = true;
    return outcome;
}

bool RescueWalk::readContent(qint64 count,
                             const std::function<void(const char *, qint64)> &consumer)
{
    while (count > 0) {
        if (file.stopRequested()) {
            outcome.stopped = true;
            return false;
        }
        const qint64 n = file.read(block.data(), qMin<qint64>(count, block.size()));
        // Running out of bytes is no stop: the caller learns of the gap from its own counts.
        if (n <= 0)
            return true;
        count -= n;
        if (consumer)
            consumer(block.constData(), n);
    }
    return true;
}

void RescueWalk::settle(RescuedEntry &record, bool partial)
{
    // The list receives a copy, so reason and the other fields must be filled in before this call.
    // Whole entries do not come here.
    record.partial = partial;
    (partial ? account.partial : account.lost).append(record);
}

bool RescueWalk::entry(const EntryHeader &header, qint64 headerOffset)
{
    const qint64 contentStart = headerOffset + EntryHeaderLength;
    // What the file really has of the content: a header claiming 500 bytes with 200 left in the
    // file gives 200.
    const qint64 available = qBound<qint64>(0, file.size() - contentStart, header.size);
    RescuedEntry record;
    record.path = listedPath(header);
    record.headerOffset = headerOffset;
    record.size = header.size;
    if (available < header.size)
        record.reason = QStringLiteral("cut off");

    OutputPlace place = target.locate(header.rawPrefix, header.rawName);
    DecodePlan plan = decodePlanFor(header, file.options(), key);
    // The check needs the complete content, so it is left out for an entry cut short. It must come
    // before the tests below, which go by the final plan.
    if (plan.framing != DecodePlan::Framing::Stored && isMetadataFile(header.name) &&
        available == header.size && !contentMatchesFraming(file, header.size, plan))
        plan = DecodePlan();
    if (plan.framing == DecodePlan::Framing::Stored)
        ++outcome.stored;
    // Content stored as it is has no pieces to keep: cut short, it is lost, and nothing is made.
    if (plan.framing == DecodePlan::Framing::Stored && available < header.size) {
        record.missingStored = header.size - available;
        settle(record, false);
        return readContent(available, nullptr);
    }
    EntryOutput output(target, shownBytes(header.rawName), place);
    if (!output.created()) {
        const SkippedEntry skipped = output.createFailure();
        outcome.skipped.append(skipped);
        file.reportError(skipMessage(skipped));
        record.reason = QStringLiteral("its output cannot be created");
        settle(record, false);
        // The content is still read past, and a stop asked for meanwhile ends the walk.
        return readContent(available, nullptr);
    }

    TolerantPieces pieces(plan, contentStart, output.sink());
    FramingWalker walker(plan.framing, header.size, EncryptedSegmentSize);
    Status status = Status::Ok;
    const bool read = readContent(available, [&](const char *data, qint64 n) {
        // The first status other than Ok is kept; later blocks are read but no longer fed.
        if (status == Status::Ok)
            status = walker.feed(data, n, pieces);
    });
    if (!read) {
        output.abandon();
        return false;
    }
    // Content cut short is not finished: its open piece never reaches end(), so its bytes show up
    // as missing.
    if (status == Status::Ok && available == header.size)
        status = walker.finish(pieces);
    // The handler itself returns just Ok or Stopped, so Failed comes from the walker and means the
    // framing. The break lies right after the last piece that ended. An entry cut short keeps its
    // earlier reason.
    if (status == Status::Failed && available == header.size) {
        record.brokenAt = contentStart + pieces.ended;
        record.reason = QStringLiteral("its framing is broken");
    }
    record.damaged = pieces.damaged;
    record.piecesWritten = pieces.written;
    // With 300 bytes of content and ended pieces of 54 and 34, 212 are missing.
    record.missingStored = header.size - pieces.ended;
    const bool whole =
        status != Status::Failed && record.damaged.isEmpty() && record.missingStored == 0;
    // Nothing usable came out, even if part of an oversized piece was already written, so the
    // output is discarded. A Stopped status goes on to finish() instead, whose result can say why
    // writing failed.
    if (!whole && pieces.written == 0 && status != Status::Stopped) {
        output.discard();
        settle(record, false);
        return true;
    }
    const EntrySettled settled = output.finish(true, QString());
    if (settled.skipped) {
        outcome.skipped.append(*settled.skipped);
        file.reportError(skipMessage(*settled.skipped));
        record.reason = QStringLiteral("writing it failed");
        settle(record, false);
        // A full disk ends the walk; any other failure costs this entry alone.
        if (settled.skipped->reason == SkipReason::DiskFull) {
            outcome.diskFull = true;
            outcome.brokenMessage = skipMessage(*settled.skipped);
            return false;
        }
        return true;
    }
    // Counts partial entries as well as whole ones; the account tells them apart.
    ++outcome.written;
    if (whole)
        ++account.whole;
    else
        settle(record, true);
    return true;
}
} // namespace

WalkOutcome rescueEntries(BackupFile &file, OutputTarget *target, RescueAccount &account)
{
    // Declared before the walk, which keeps a reference to it when target is null.
    DiscardTarget discard;
    RescueWalk walk(file, target ? *target : discard, account);
    return walk.run();
}
