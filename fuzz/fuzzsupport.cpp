/*
 * Gives the fuzz targets a quiet Qt application, a scratch folder, a way to report broken rules
 * and a repeatable way to run a decoder. A target calls initialise() first, and failed checks end
 * in violated(), which aborts so that the fuzzer records the input as a crash. runInPieces() feeds
 * a decoder through a FingerprintSink, which keeps a running hash and a byte count instead of the
 * output. Equal output gives an equal hash however it was cut into writes, so runs with different
 * piece sizes can be compared with each other and with fingerprint().
 */
#include "fuzz/fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

namespace fuzzsupport {

namespace {
// Other messages are discarded; a fatal one is printed and aborts here.
void dropMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}
} // namespace

void initialise()
{
    // QCoreApplication keeps references to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "kestrune-fuzz";
    static char *argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone.
    static QCoreApplication *application = nullptr;
    if (application)
        return;
    // Installed before the application is built, so messages from its constructor go through the
    // handler too.
    qInstallMessageHandler(dropMessage);
    application = new QCoreApplication(argc, argv);
}

const QString &scratchFolder()
{
    // Created at the first call and removed at normal exit; an abort skips that removal.
    static QTemporaryDir folder([] {
        // run-fuzzers.sh names a parent that it removes, so that nothing stays behind a crash.
        if (qEnvironmentVariableIsSet("KESTRUNE_FUZZ_SCRATCH"))
            return qEnvironmentVariable("KESTRUNE_FUZZ_SCRATCH");
        return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                         : QDir::tempPath();
    }() + QStringLiteral("/kestrune-fuzz-XXXXXX"));
    static const QString path = folder.path();
    if (!folder.isValid())
        violated("cannot create a scratch folder");
    return path;
}

void violated(const char *what, const QString &detail)
{
    std::fprintf(stderr, "VIOLATION: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// Outside the coverage instrumentation, as the targets' own checks are.
__attribute__((no_sanitize("coverage"))) void
eachName(int folder, const std::function<bool(const char *name, bool isFolder)> &visit)
{
    alignas(dirent64) char buffer[8192];
    // The descriptor keeps its position between calls, so without the rewind a second listing
    // would start where the last one stopped.
    if (::lseek(folder, 0, SEEK_SET) != 0)
        violated("cannot rewind a folder of the scratch folder");
    for (;;) {
        const ssize_t length = ::getdents64(folder, buffer, sizeof buffer);
        if (length < 0)
            violated("cannot list a folder of the scratch folder");
        if (length == 0)
            return;
        for (ssize_t at = 0; at < length;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            // Advanced before the continue below, which would otherwise loop on the same entry.
            at += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            // Some file systems report no type. Such an entry is passed as a folder, and the
            // caller finds out by trying to open it.
            if (!visit(entry->d_name, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN))
                return;
        }
    }
}

namespace {
quint64 mixed(quint64 state, quint64 word)
{
    state = (state ^ word) * 0x9e3779b97f4a7c15ull;
    return state ^ (state >> 29);
}
} // namespace

// Outside the coverage instrumentation: the loop runs once per decoded word, and its comparisons
// would only feed the fuzzer noise. AddressSanitizer still checks every byte read.
__attribute__((no_sanitize("coverage"))) bool FingerprintSink::write(const char *data, qint64 size)
{
    // Comparing with the room left avoids overflow in total + size. With limit 10 and total 8, a
    // write of 3 is refused whole and total stays 8.
    if (size > limit - total) {
        refused = true;
        return false;
    }
    total += size;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    // Completes a word begun by an earlier write, so word borders depend on the position in the
    // stream. With 3 bytes pending and 10 arriving, 5 complete the word and the other 5 become
    // pending.
    while (size > 0 && pendingCount > 0) {
        pending[pendingCount++] = *bytes++;
        --size;
        if (pendingCount == 8) {
            state = mixed(state, qFromLittleEndian<quint64>(pending));
            pendingCount = 0;
        }
    }
    for (; size >= 8; bytes += 8, size -= 8)
        state = mixed(state, qFromLittleEndian<quint64>(bytes));
    for (; size > 0; --size)
        pending[pendingCount++] = *bytes++;
    return true;
}

// Changes no state, so writing may go on afterwards. Mixing in total separates outputs that differ
// in trailing zeros: one byte 1 and the bytes 1, 0 both give last = 1, but their totals are 1 and
// 2.
quint64 FingerprintSink::hash() const
{
    quint64 last = 0;
    for (int i = pendingCount - 1; i >= 0; --i)
        last = last << 8 | pending[i];
    return mixed(mixed(state, last), quint64(total));
}

// pieceSize must be positive or the loop cannot advance. Ten bytes in pieces of 4 are fed as 4, 4
// and 2; empty data goes straight to finish(), which is skipped after Failed or Stopped.
Outcome runInPieces(StreamDecoder &decoder, const QByteArray &data, qint64 pieceSize, qint64 limit)
{
    FingerprintSink sink(limit);
    StreamDecoder::Status status = StreamDecoder::Status::Ok;
    for (qint64 offset = 0; offset < data.size(); offset += pieceSize) {
        const qint64 n = qMin(pieceSize, qint64(data.size()) - offset);
        status = decoder.feed(data.constData() + offset, n, sink);
        if (status == StreamDecoder::Status::Failed || status == StreamDecoder::Status::Stopped)
            break;
    }
    if (status != StreamDecoder::Status::Failed && status != StreamDecoder::Status::Stopped)
        status = decoder.finish(sink);
    Outcome outcome;
    outcome.status = status;
    if (status == StreamDecoder::Status::Failed)
        outcome.error = decoder.error();
    outcome.total = sink.total;
    outcome.hash = sink.hash();
    outcome.refused = sink.refused;
    return outcome;
}

quint64 fingerprint(const QByteArray &bytes)
{
    FingerprintSink sink(bytes.size());
    sink.write(bytes.constData(), bytes.size());
    return sink.hash();
}

qint64 pieceSizeFor(unsigned selector, qint64 wholeSize)
{
    static const qint64 sizes[] = {1, 2, 3, 5, 7, 16, 17, 31, 64, 100, 255, 1000, 4096, 65536};
    const unsigned count = sizeof sizes / sizeof *sizes;
    // The two extra values select the whole input: with 14 sizes, selector 30 gives 30 % 16 = 14,
    // past the table. An empty input still yields 1, which keeps the step in runInPieces()
    // positive.
    const unsigned pick = selector % (count + 2);
    if (pick >= count)
        return qMax<qint64>(wholeSize, 1);
    return sizes[pick];
}

} // namespace fuzzsupport
