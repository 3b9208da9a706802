// Chunk framing with decompression. First byte: bit 0 picks zlib/gzip or bzip2, bit 1 a bare
// stream instead of framed content, the rest the size of the pieces fed to the streaming decoder.
// The streaming walker, fed in pieces and in one piece, must agree with itself and with the
// whole-array functions.
#include "archive/read/contentdecoding.h"
#include "archive/run/entrypolicy.h"
#include "decode/chunkdecoder.h"
#include "decode/contentdecoder.h"
#include "decode/decompression.h"
#include "fuzz/fuzzsupport.h"

using fuzzsupport::Outcome;
using fuzzsupport::violated;

namespace {
// Output beyond this is refused; whole-array decoding is compared below the smaller bound.
constexpr qint64 StreamLimit = 256 << 20;
constexpr qint64 WholeLimit = 64 << 20;

void expectSame(const Outcome &a, const Outcome &b, const char *what)
{
    if (a.status != b.status || a.error != b.error || a.total != b.total || a.hash != b.hash)
        violated(what, a.error + QStringLiteral(" | ") + b.error);
}

void expectMatchesWhole(const Outcome &streamed, const QByteArray &whole, const QString &error)
{
    if (streamed.refused || streamed.total > WholeLimit)
        return;
    if (streamed.error != error)
        violated("the whole-array decoder reports otherwise", streamed.error + " | " + error);
    if (error.isEmpty() &&
        (whole.size() != streamed.total || fuzzsupport::fingerprint(whole) != streamed.hash))
        violated("the whole-array decoder gives other bytes");
    if (!error.isEmpty() && !whole.isEmpty())
        violated("a failed decoding returned bytes");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned flags = data[0];
    const CompressionType type = flags & 1 ? CompressionType::Bzip2 : CompressionType::Zlib;
    const bool bare = flags & 2;
    const QByteArray content(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const qint64 piece = fuzzsupport::pieceSizeFor(flags >> 2, content.size());

    if (bare) {
        ChunkDecoder inPieces(type, std::nullopt);
        ChunkDecoder inOne(type, std::nullopt);
        const Outcome a = fuzzsupport::runInPieces(inPieces, content, piece, StreamLimit);
        const Outcome b =
            fuzzsupport::runInPieces(inOne, content, qMax(1, content.size()), StreamLimit);
        if (!a.refused && !b.refused)
            expectSame(a, b, "a bare stream decodes differently in pieces");
        if (a.refused || a.total > WholeLimit)
            return 0;
        QString error;
        const QByteArray whole = decompressData(content, type, error);
        expectMatchesWhole(a, whole, error);
        return 0;
    }

    const DecodePlan plan = compressedContentPlan(true, QStringLiteral("file.bin"), type);
    ContentDecoder inPieces(plan, content.size());
    ContentDecoder inOne(plan, content.size());
    const Outcome a = fuzzsupport::runInPieces(inPieces, content, piece, StreamLimit);
    const Outcome b =
        fuzzsupport::runInPieces(inOne, content, qMax(1, content.size()), StreamLimit);
    if (!a.refused && !b.refused)
        expectSame(a, b, "framed content decodes differently in pieces");
    if (a.refused || a.total > WholeLimit)
        return 0;
    QString error;
    const QByteArray whole =
        decodeCompressedContent(content, true, QStringLiteral("file.bin"), type, error);
    expectMatchesWhole(a, whole, error);
    return 0;
}
