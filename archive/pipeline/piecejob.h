#pragma once

#include "archive/output/entryoutput.h"
#include "archive/pipeline/piecefailures.h"
#include "archive/pipeline/piecetally.h"
#include "decode/contentdecoder.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

// Pieces of one content decoded together, so that tiny chunks make jobs of a useful size: their
// stored bytes one after another, and where each ends. The pieces are chunk payloads, each stored
// after its 4-byte length field.
struct PieceBatch
{
    QByteArray stored;
    std::vector<int> ends;
    // Where the first piece lies in the content: its number, and the offset of its length field.
    int firstIndex = 0;
    qint64 firstOffset = 0;

    int count() const { return int(ends.size()); }
    int begin(int piece) const { return piece == 0 ? 0 : ends[std::size_t(piece) - 1]; }
    int length(int piece) const { return ends[std::size_t(piece)] - begin(piece); }
    // The bytes appended since the last piece ended make one piece.
    void endPiece() { ends.push_back(stored.size()); }
    bool isEmpty() const { return ends.empty(); }
    // Drops bytes appended after the last piece ended.
    void dropUnended() { stored.truncate(ends.empty() ? 0 : ends.back()); }
    // Where the piece lies in the content, as a damaged piece is told.
    DamagedPiece placeOf(int piece) const
    {
        return {firstIndex + piece, firstOffset + begin(piece) + LengthField * piece,
                LengthField + length(piece)};
    }

private:
    static constexpr qint64 LengthField = 4;
};

// What decoding a batch in memory gave: the output of its first `decoded` pieces, in order; then,
// when they were not all decoded, why the next one was not.
struct PieceResult
{
    QByteArray bytes;
    // For an output that only counts its bytes: how many the pieces gave; bytes stays empty.
    qint64 counted = 0;
    int first = 0; // the batch's piece the job began with
    int decoded = 0;
    QString error;           // non-empty when the next piece failed to decode
    bool overflowed = false; // the output outgrew what the job may hold before the batch's end
    bool streamNext = false; // the next piece alone outgrew it: it is decoded again, streaming
    // The pieces after, decoded by another job, when the output outgrew it.
    std::shared_ptr<std::future<PieceResult>> rest;
    qint64 extraCost = 0; // what the output held beyond the job's charge, charged on top of it
    // The job wrote its entry's whole output and finished it: what became of it. The job gave back
    // its own charge.
    std::optional<EntrySettled> settled;
    // PieceFailures::DropThePiece: the pieces among the `decoded` that failed and gave nothing,
    // counted from the batch's first piece; error stays empty.
    std::vector<int> damaged;
};

// The most output one job holds in memory. A piece that gives more (a bomb, or a content of very
// large chunks) is decoded again, streaming, on the writing thread.
constexpr qint64 MaxJobOutput = 16 << 20;

// The output a job may hold in memory: at first what it was charged for, then more as the job's
// grower grants it (it takes the room from the pipeline's budget), up to MaxJobOutput.
class OutputAllowance
{
public:
    using Grower = std::function<bool(qint64 more)>;

    explicit OutputAllowance(qint64 charged, Grower grower = Grower());

    qint64 limit() const { return bytes; }
    // What the grower granted beyond the charge.
    qint64 granted() const { return extra; }
    // Asks for room for total bytes in all. @return false when refused.
    bool growTo(qint64 total);

private:
    Grower grow;
    qint64 bytes;
    qint64 extra = 0;
};

// Decodes the pieces of a batch (chunk payloads or segments) from firstPiece on into memory, within
// what allowance grants; `decoded` counts from firstPiece. Touches nothing shared but through the
// allowance, so it runs on any worker thread.
PieceResult decodePiecesInMemory(const DecodePlan &plan, const PieceBatch &batch,
                                 OutputAllowance &allowance, int firstPiece = 0,
                                 PieceFailures failures = PieceFailures::FailTheEntry);

// Decodes the pieces of a batch from firstPiece on for an output that only counts its bytes, when
// a failed piece fails the entry: into memory of the thread's own, reused from job to job, so that
// the job holds no output and never outgrows anything; the result counts the bytes. A piece that
// fails ends the result as in decodePiecesInMemory.
PieceResult countPiecesInMemory(const DecodePlan &plan, const PieceBatch &batch,
                                int firstPiece = 0);
