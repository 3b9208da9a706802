#pragma once

// Shared pieces of the fuzz targets: a quiet Qt, a scratch folder, a folder reader that allocates
// nothing, and a sink that fingerprints decoded bytes without keeping them.

#include "decode/bytesink.h"
#include "decode/streamdecoder.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fuzzsupport {

// Creates the application object once and silences Qt's warnings (an empty output path makes
// QFile warn on every input).
void initialise();

// A folder of this process, removed at exit: below $KESTRUNE_FUZZ_SCRATCH, else on /dev/shm when
// there is one.
const QString &scratchFolder();

// Aborts with the message: the fuzzer then saves the input as a crash.
[[noreturn]] void violated(const char *what, const QString &detail = QString());

// Calls visit(name, isFolder) for the names in the open folder but "." and "..", from the folder's
// start, until visit returns false; the descriptor stays open. isFolder is also true where the
// file system does not tell. Read with getdents64 into a buffer on the stack: opendir's buffer or
// a QDir listing, allocated and freed for every folder of every input under the sanitizer, cost
// more than the reading.
void eachName(int folder, const std::function<bool(const char *name, bool isFolder)> &visit);

// Counts and hashes what it is given; refuses more than limit bytes, so that a small input that
// expands enormously cannot exhaust memory or time. The hash takes eight bytes at a time, in
// little-endian order, and does not depend on how the bytes were split into writes.
class FingerprintSink : public ByteSink
{
public:
    explicit FingerprintSink(qint64 maxBytes) : limit(maxBytes) {}
    bool write(const char *data, qint64 size) override;
    // The hash of everything written so far.
    quint64 hash() const;

    qint64 total = 0;
    bool refused = false;

private:
    qint64 limit;
    quint64 state = 1469598103934665603ull;
    unsigned char pending[8] = {}; // the bytes of a word not yet whole
    int pendingCount = 0;
};

// What one decoding run produced.
struct Outcome
{
    StreamDecoder::Status status = StreamDecoder::Status::Ok;
    QString error;
    qint64 total = 0;
    quint64 hash = 0;
    bool refused = false;
};

// Feeds data to the decoder in pieces of pieceSize bytes, then finishes it, as the extraction loop
// does: a failure stops the feeding.
Outcome runInPieces(StreamDecoder &decoder, const QByteArray &data, qint64 pieceSize, qint64 limit);

// The fingerprint of a whole decoded array, comparable with an Outcome.
quint64 fingerprint(const QByteArray &bytes);

// A piece size picked by a selector byte: small odd sizes and the whole input.
qint64 pieceSizeFor(unsigned selector, qint64 wholeSize);

} // namespace fuzzsupport
