// Decryption with a fixed password. First byte: bit 0 picks the chunked framing (compressed
// archives) or the 512032-byte segments (uncompressed ones), bit 1 zlib or bzip2 inside chunks,
// bit 2 one bare encrypted buffer, the rest the size of the pieces fed to the streaming decoder.
#include "archive/read/contentdecoding.h"
#include "archive/run/entrypolicy.h"
#include "decode/aesdecryptor.h"
#include "decode/contentdecoder.h"
#include "fuzz/fuzzsupport.h"

using fuzzsupport::Outcome;
using fuzzsupport::violated;

namespace {
// Decoded bytes past this are refused and the run stops: several 512 KiB segments and many chunks
// fit, while a chunk of bzip2 a few dozen bytes long that expands to megabytes no longer costs
// seconds (two runs in pieces of 256 MiB each took eight).
constexpr qint64 StreamLimit = 2 << 20;
const QString Password = QStringLiteral("kestrune-fuzz");

void expectSame(const Outcome &a, const Outcome &b, const char *what)
{
    if (a.status != b.status || a.error != b.error || a.total != b.total || a.hash != b.hash)
        violated(what, a.error + QStringLiteral(" | ") + b.error);
}

void expectMatchesWhole(const Outcome &streamed, const QByteArray &whole, const QString &error)
{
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
    static const AesKey key(Password);
    const unsigned flags = data[0];
    const bool chunked = flags & 1;
    const CompressionType type = flags & 2 ? CompressionType::Bzip2 : CompressionType::Zlib;
    const bool bare = flags & 4;
    const QByteArray content(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const qint64 piece = fuzzsupport::pieceSizeFor(flags >> 3, content.size());

    if (bare) {
        AesDecryptor inPieces(key);
        AesDecryptor inOne(key);
        const Outcome a = fuzzsupport::runInPieces(inPieces, content, piece, StreamLimit);
        const Outcome b =
            fuzzsupport::runInPieces(inOne, content, qMax(1, content.size()), StreamLimit);
        expectSame(a, b, "a bare buffer decrypts differently in pieces");
        QString error;
        const QByteArray whole = decryptData(content, Password, error);
        expectMatchesWhole(a, whole, error);
        // PKCS#7 removes 1 to 16 bytes of a whole number of blocks.
        if (a.error.isEmpty() && ((content.size() - 16) % 16 != 0 ||
                                  a.total > content.size() - 17 || a.total < content.size() - 32))
            violated("the plaintext length does not fit the padding");
        return 0;
    }

    const DecodePlan plan = encryptedContentPlan(chunked, QStringLiteral("file.bin"), Password,
                                                 chunked ? type : CompressionType::None);
    ContentDecoder inPieces(plan, content.size());
    ContentDecoder inOne(plan, content.size());
    const Outcome a = fuzzsupport::runInPieces(inPieces, content, piece, StreamLimit);
    const Outcome b =
        fuzzsupport::runInPieces(inOne, content, qMax(1, content.size()), StreamLimit);
    if (!a.refused && !b.refused)
        expectSame(a, b, "encrypted content decodes differently in pieces");
    if (a.refused)
        return 0;
    QString error;
    const QByteArray whole =
        decodeEncryptedContent(content, chunked, QStringLiteral("file.bin"), Password,
                               chunked ? type : CompressionType::None, error);
    expectMatchesWhole(a, whole, error);
    return 0;
}
