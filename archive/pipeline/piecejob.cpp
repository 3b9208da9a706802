#include "archive/pipeline/piecejob.h"

#include <QtMath>

namespace {
// Room is asked for in steps of at least this much, so that an output that grows takes the
// pipeline's lock a few times, not at every write.
constexpr qint64 GrowthStep = 256 << 10;

// Collects a job's output within its allowance, reserved ahead so that it is not copied as it
// grows.
class AllowedSink : public ByteSink
{
public:
    explicit AllowedSink(OutputAllowance &jobAllowance) : allowance(jobAllowance)
    {
        bytes.reserve(int(allowance.limit()));
    }

    bool write(const char *data, qint64 size) override
    {
        if (size > allowance.limit() - bytes.size()) {
            if (!allowance.growTo(bytes.size() + size))
                return false;
            bytes.reserve(int(allowance.limit()));
        }
        bytes.append(data, int(size));
        return true;
    }

    char *room(qint64 size) override
    {
        if (size > allowance.limit() - bytes.size()) {
            if (!allowance.growTo(bytes.size() + size))
                return nullptr;
            bytes.reserve(int(allowance.limit()));
        }
        roomAt = bytes.size();
        bytes.resize(int(roomAt + size));
        return bytes.data() + roomAt;
    }
    void commit(qint64 used) override { bytes.resize(int(roomAt + used)); }

    QByteArray bytes;

private:
    OutputAllowance &allowance;
    int roomAt = 0;
};

// Counts what it is given. A decoder of whole buffers gets room in a buffer of the thread's, kept
// from one job to the next; past ScratchLimit it writes in steps instead, so the buffer stays
// small whatever a piece gives.
class CountingScratchSink : public ByteSink
{
public:
    bool write(const char *, qint64 size) override
    {
        counted += size;
        return true;
    }
    char *room(qint64 size) override
    {
        if (size > ScratchLimit)
            return nullptr;
        thread_local QByteArray scratch;
        // Grown in powers of two and made afresh, not resized: its bytes need no keeping, and
        // every page a growth copies to is a page fault more.
        if (scratch.size() < size) {
            scratch = QByteArray();
            scratch.resize(int(
                qMin(ScratchLimit, qint64(qNextPowerOfTwo(quint64(qMax<qint64>(size, 1) - 1))))));
        }
        return scratch.data();
    }
    void commit(qint64 used) override { counted += used; }

    qint64 counted = 0;

private:
    static constexpr qint64 ScratchLimit = 4 << 20;
};
} // namespace

OutputAllowance::OutputAllowance(qint64 charged, Grower grower)
    : grow(std::move(grower)), bytes(qBound<qint64>(0, charged, MaxJobOutput))
{
}

bool OutputAllowance::growTo(qint64 total)
{
    if (total > MaxJobOutput || !grow)
        return false;
    qint64 to = qMin(MaxJobOutput, qMax(total, bytes + qMax(bytes / 2, GrowthStep)));
    if (!grow(to - bytes)) {
        // The step alone may still fit.
        if (to == total || !grow(total - bytes))
            return false;
        to = total;
    }
    extra += to - bytes;
    bytes = to;
    return true;
}

PieceResult decodePiecesInMemory(const DecodePlan &plan, const PieceBatch &batch,
                                 OutputAllowance &allowance, int firstPiece, PieceFailures failures)
{
    PieceResult result;
    AllowedSink sink(allowance);
    for (; firstPiece + result.decoded < batch.count(); ++result.decoded) {
        const int piece = firstPiece + result.decoded;
        const int before = sink.bytes.size();
        QString error;
        const StreamDecoder::Status status = decodePiece(
            plan, batch.stored.constData() + batch.begin(piece), batch.length(piece), sink, error);
        if (status == StreamDecoder::Status::Done)
            continue;
        // What the piece gave before it failed or overflowed is not part of the result: held in
        // memory, a piece's output is held back until it has decoded whole.
        sink.bytes.truncate(before);
        if (status == StreamDecoder::Status::Failed && failures == PieceFailures::DropThePiece) {
            result.damaged.push_back(piece);
            continue;
        }
        if (status == StreamDecoder::Status::Failed)
            result.error = error;
        else
            result.overflowed = true;
        break;
    }
    result.bytes = std::move(sink.bytes);
    return result;
}

PieceResult countPiecesInMemory(const DecodePlan &plan, const PieceBatch &batch, int firstPiece)
{
    PieceResult result;
    CountingScratchSink sink;
    for (; firstPiece + result.decoded < batch.count(); ++result.decoded) {
        const int piece = firstPiece + result.decoded;
        const qint64 before = sink.counted;
        const StreamDecoder::Status status =
            decodePiece(plan, batch.stored.constData() + batch.begin(piece), batch.length(piece),
                        sink, result.error);
        if (status != StreamDecoder::Status::Done) {
            // A sink that counts never refuses: the piece failed.
            sink.counted = before;
            break;
        }
    }
    result.counted = sink.counted;
    return result;
}
