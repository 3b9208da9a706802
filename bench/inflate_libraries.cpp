// Times inflating whole chunk payloads, one core, with each inflate library the build has.
//
//   inflate-libraries [--passes N] ARCHIVE...
//
// The chunks are read from zlib-compressed archives (by default the site shapes of
// bench/shapes.sh: /tmp/kestrune-bench/shapes/dump-zlib.wpress and host-zlib.wpress) and sorted
// by what their entry holds: the database dump (*.sql), images (*.jpg: random bytes, which deflate
// stores) and the site's small text files (the rest). Each chunk is also wrapped as gzip, at zlib's
// level 6 as the archives are, so that both wrappers are timed on the same bytes.
//
// Every library inflates every chunk whole into a buffer large enough for it; its output is
// compared with zlib's before anything is timed. The figure is megabytes (10^6 bytes) of output
// per second: the median of the passes.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <libdeflate.h>
#include <zlib.h>
#ifdef KESTRUNE_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The name field starts at byte 0 and the size field follows it directly, so readArchive uses only
// bytes 0 to 268 of each 4377-byte header; the rest is read to reach the content and then ignored.
constexpr int HeaderLength = 4377;
constexpr int NameLength = 255;
constexpr int SizeOffset = 255;
constexpr int SizeLength = 14;

// One chunk's bytes in three forms: both compressed forms inflate to plain, which is zlib's own
// output and the reference sameAsZlib compares against.
struct Chunk
{
    QByteArray zlib;
    QByteArray gzip;
    QByteArray plain;
};

// plainBytes must stay the sum of the chunks' plain sizes, because timeLibrary divides it by the
// time taken; whoever adds a chunk adds its size too.
struct Shape
{
    const char *name;
    std::vector<Chunk> chunks;
    qint64 plainBytes = 0;
};

// zlib's inflate of one whole stream into out; @return the bytes produced, or -1.
qint64 zlibInflate(z_stream &z, const QByteArray &payload, int windowBits, char *out,
                   std::size_t room)
{
    // Reuses the state main set up and selects the wrapper for this call: 15 means a zlib stream,
    // 31 (15 + 16) a gzip one.
    if (inflateReset2(&z, windowBits) != Z_OK)
        return -1;
    // The cast is there because zlib's next_in is not const by default; inflate only reads through
    // it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(payload.constData()));
    z.avail_in = uInt(payload.size());
    z.next_out = reinterpret_cast<Bytef *>(out);
    z.avail_out = uInt(room);
    // Z_FINISH asks for the whole stream in one call, so an output buffer that is too small fails
    // here, as do bytes left over after the stream's end.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.avail_in != 0)
        return -1;
    return qint64(room - z.avail_out);
}

// Returns an empty array on failure. No library can inflate that, so such a chunk shows up later
// as a difference in sameAsZlib.
QByteArray gzipOf(const QByteArray &plain)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound is asked after deflateInit2, so its upper limit includes the gzip wrapper and
    // the single deflate call below has room to finish.
    QByteArray out(int(deflateBound(&z, uLong(plain.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.truncate(out.size() - int(z.avail_out));
    deflateEnd(&z);
    return status == Z_STREAM_END ? out : QByteArray();
}

// Splits a stored content into its chunks: a 4-byte big-endian length, then one zlib stream.
// @return false when the content is not a run of whole chunks (the metadata is stored plain).
bool splitChunks(const QByteArray &content, std::vector<QByteArray> &payloads)
{
    qint64 at = 0;
    while (at < content.size()) {
        // Fewer than four bytes cannot hold a length. Empty content never gets here: it returns
        // true with no payloads.
        if (content.size() - at < 4)
            return false;
        const uchar *length = reinterpret_cast<const uchar *>(content.constData() + at);
        // Bytes 00 00 01 2C give 256 + 44 = 300. The first byte is widened before its shift
        // because a value of 0x80 or more would not fit an int.
        const qint64 size = qint64(length[0]) << 24 | length[1] << 16 | length[2] << 8 | length[3];
        at += 4;
        // The length is checked against what is left after the prefix: in a content of 10 bytes, a
        // first length of 7 fails because only 6 remain. Payloads found before a failure stay in
        // the vector, so the caller must not use it then.
        if (size < 2 || size > content.size() - at)
            return false;
        payloads.push_back(content.mid(int(at), int(size)));
        at += size;
    }
    return true;
}

// The match is case-sensitive and goes by the end of the name, so an entry with any other ending,
// a .png included, counts as text.
Shape *shapeFor(const QByteArray &name, Shape &dump, Shape &text, Shape &images)
{
    if (name.endsWith(".sql"))
        return &dump;
    if (name.endsWith(".jpg"))
        return &images;
    return &text;
}

// Adds to the shapes without clearing them, so several archives pool their chunks. A false return
// leaves the chunks gathered so far in place, and main then gives up.
bool readArchive(const QString &path, z_stream &z, Shape &dump, Shape &text, Shape &images)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return false;
    }
    // 16 MiB (1 << 24) is the most one chunk may inflate to; a larger one makes zlibInflate return
    // -1. The buffer in main has the same size, so each chunk accepted here fits there too.
    QByteArray out(1 << 24, '\0');
    for (;;) {
        const QByteArray header = file.read(HeaderLength);
        // A short read, as at the end of the file, or a header of zeros alone ends the walk with
        // success.
        if (header.size() != HeaderLength || header.count('\0') == HeaderLength)
            return true;
        QByteArray name = header.left(NameLength);
        // The field is cut at its first NUL; a name that fills all 255 bytes has none and is kept
        // whole.
        name.truncate(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0'));
        QByteArray sizeField = header.mid(SizeOffset, SizeLength);
        sizeField.truncate(sizeField.indexOf('\0') < 0 ? sizeField.size()
                                                       : sizeField.indexOf('\0'));
        bool ok = false;
        // The size is decimal text: "1234" followed by NULs gives 1234. An empty field fails the
        // conversion and is reported below.
        const qint64 size = sizeField.toLongLong(&ok);
        if (!ok || size < 0) {
            std::fprintf(stderr, "%s: a header without a size\n", qPrintable(path));
            return false;
        }
        const QByteArray content = file.read(size);
        if (content.size() != size) {
            std::fprintf(stderr, "%s: cut short\n", qPrintable(path));
            return false;
        }
        std::vector<QByteArray> payloads;
        // The content has already been read, so the file stands at the next header and skipping
        // the entry needs no seek.
        if (!splitChunks(content, payloads))
            continue;
        Shape *shape = shapeFor(name, dump, text, images);
        for (const QByteArray &payload : payloads) {
            const qint64 produced =
                zlibInflate(z, payload, 15, out.data(), std::size_t(out.size()));
            if (produced < 0) {
                std::fprintf(stderr, "%s: %s holds a chunk zlib cannot inflate\n", qPrintable(path),
                             name.constData());
                return false;
            }
            Chunk chunk;
            chunk.zlib = payload;
            // left() copies the bytes, which frees out for the next chunk.
            chunk.plain = out.left(int(produced));
            // Compressed again here, while loading, so that this work never falls inside a timed
            // pass.
            chunk.gzip = gzipOf(chunk.plain);
            shape->plainBytes += produced;
            shape->chunks.push_back(std::move(chunk));
        }
    }
}

// One library's whole-buffer inflate: @return the bytes produced, or -1 on any failure.
using Inflate =
    std::function<qint64(const QByteArray &payload, bool gzip, char *out, std::size_t room)>;

// The callables borrow the decompressor states they were built with, so a Library must not outlive
// those.
struct Library
{
    const char *name;
    Inflate inflate;
};

// Both states still belong to the caller. The order of the list is the order of the printed
// columns.
std::vector<Library> libraries(z_stream &z, libdeflate_decompressor *deflater)
{
    std::vector<Library> list;
    list.push_back(
        {"zlib", [&z](const QByteArray &payload, bool gzip, char *out, std::size_t room) {
             return zlibInflate(z, payload, gzip ? 31 : 15, out, room);
         }});
    list.push_back(
        {"libdeflate",
         [deflater](const QByteArray &payload, bool gzip, char *out, std::size_t room) -> qint64 {
             // Passing a place for the produced count lets libdeflate accept output shorter than
             // the buffer; without one it would demand that room be filled exactly.
             std::size_t used = 0;
             std::size_t produced = 0;
             const libdeflate_result result =
                 gzip ? libdeflate_gzip_decompress_ex(deflater, payload.constData(),
                                                      std::size_t(payload.size()), out, room, &used,
                                                      &produced)
                      : libdeflate_zlib_decompress_ex(deflater, payload.constData(),
                                                      std::size_t(payload.size()), out, room, &used,
                                                      &produced);
             // Requiring all input to be used holds this library to the same rule as zlibInflate.
             if (result != LIBDEFLATE_SUCCESS || used != std::size_t(payload.size()))
                 return -1;
             return qint64(produced);
         }});
#ifdef KESTRUNE_BENCH_ISAL
    // One state for every call, as a decoder thread would keep it: it is about 45 KB.
    static inflate_state isal;
    // Must run after the init or reset call, since isal_inflate_init clears the fields set here.
    auto isalStart = [](const QByteArray &payload, bool gzip, char *out, std::size_t room) {
        isal.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(payload.constData()));
        isal.avail_in = uint32_t(payload.size());
        isal.next_out = reinterpret_cast<uint8_t *>(out);
        isal.avail_out = uint32_t(room);
        isal.crc_flag = gzip ? ISAL_GZIP : ISAL_ZLIB;
    };
    list.push_back(
        {"isa-l",
         [isalStart](const QByteArray &payload, bool gzip, char *out, std::size_t room) -> qint64 {
             isal_inflate_init(&isal);
             isalStart(payload, gzip, out, room);
             const int result = isal_inflate_stateless(&isal);
             if (result != ISAL_DECOMP_OK || isal.avail_in != 0)
                 return -1;
             return qint64(isal.total_out);
         }});
    list.push_back(
        {"isa-l stateful",
         [isalStart](const QByteArray &payload, bool gzip, char *out, std::size_t room) -> qint64 {
             // Resets the stream's progress without a full init, the way one long-lived state is
             // reused between streams.
             isal_inflate_reset(&isal);
             isalStart(payload, gzip, out, room);
             const int result = isal_inflate(&isal);
             // isal_inflate also returns ISAL_DECOMP_OK when it merely runs out of input or room,
             // so the block state has to confirm that the stream ended.
             if (result != ISAL_DECOMP_OK || isal.block_state != ISAL_BLOCK_FINISH ||
                 isal.avail_in != 0)
                 return -1;
             return qint64(isal.total_out);
         }});
#endif
    return list;
}

// @return false when the library's output of any chunk differs from zlib's.
bool sameAsZlib(const Library &library, const Shape &shape, bool gzip, QByteArray &buffer)
{
    for (std::size_t i = 0; i < shape.chunks.size(); ++i) {
        const Chunk &chunk = shape.chunks[i];
        const qint64 produced = library.inflate(gzip ? chunk.gzip : chunk.zlib, gzip, buffer.data(),
                                                std::size_t(buffer.size()));
        // The sizes are compared first, so a failure's -1 never reaches memcmp as a huge length.
        if (produced != chunk.plain.size() ||
            std::memcmp(buffer.constData(), chunk.plain.constData(), std::size_t(produced)) != 0) {
            std::fprintf(stderr, "%s differs from zlib on %s chunk %zu (%s)\n", library.name,
                         shape.name, i, gzip ? "gzip" : "zlib");
            return false;
        }
    }
    return true;
}

// @return the median megabytes of output per second over the passes.
double timeLibrary(const Library &library, const Shape &shape, bool gzip, int passes,
                   QByteArray &buffer)
{
    // The results of inflate are ignored in the timed loop: main calls this only after sameAsZlib
    // has passed for the same library, shape and wrapper.
    std::vector<double> rates;
    for (int pass = 0; pass < passes; ++pass) {
        const auto begin = std::chrono::steady_clock::now();
        for (const Chunk &chunk : shape.chunks)
            library.inflate(gzip ? chunk.gzip : chunk.zlib, gzip, buffer.data(),
                            std::size_t(buffer.size()));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        // For example, 50,000,000 bytes in 0.25 s is 50 / 0.25 = 200 MB/s.
        rates.push_back(double(shape.plainBytes) / 1e6 / took.count());
    }
    std::sort(rates.begin(), rates.end());
    // Needs at least one pass. With 7 passes this is index 3, the fourth of the sorted rates; with
    // an even count it is the upper of the middle two.
    return rates[rates.size() / 2];
}

} // namespace

// Returns 1 when setup or reading fails or when any library differs from zlib, otherwise 0.
int main(int argc, char **argv)
{
    int passes = 7;
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        // A count that is not a number becomes 0 in atoi and is raised to 1. A final --passes with
        // nothing after it is taken as a path.
        if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc)
            passes = qMax(1, std::atoi(argv[++i]));
        else
            paths << QString::fromLocal8Bit(argv[i]);
    }
    if (paths.isEmpty())
        paths << QStringLiteral("/tmp/kestrune-bench/shapes/dump-zlib.wpress")
              << QStringLiteral("/tmp/kestrune-bench/shapes/host-zlib.wpress");

    z_stream z;
    // Zeroed allocator fields make zlib use its default allocation functions.
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 15) != Z_OK)
        return 1;
    // The owner frees the decompressor on each way out of main; the libraries get only the raw
    // pointer.
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> deflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!deflater)
        return 1;

    Shape dump{"dump text", {}};
    Shape text{"small text files", {}};
    Shape images{"images (stored)", {}};
    for (const QString &path : paths)
        if (!readArchive(path, z, dump, text, images))
            return 1;

    QByteArray buffer(1 << 24, '\0');
    const std::vector<Library> list = libraries(z, deflater.get());
    std::printf("MB/s of output, one core, median of %d passes\n", passes);
    std::printf("%-18s %-5s %8s %10s", "shape", "wrap", "chunks", "MB");
    for (const Library &library : list)
        std::printf(" %15s", library.name);
    std::printf("\n");
    int status = 0;
    for (const Shape *shape : {&dump, &text, &images}) {
        if (shape->chunks.empty())
            continue;
        for (const bool gzip : {false, true}) {
            std::printf("%-18s %-5s %8zu %10.1f", shape->name, gzip ? "gzip" : "zlib",
                        shape->chunks.size(), double(shape->plainBytes) / 1e6);
            for (const Library &library : list) {
                // A library that differs gets no figure for this shape and wrapper, but the others
                // are still timed and the exit status records it.
                if (!sameAsZlib(library, *shape, gzip, buffer)) {
                    std::printf(" %15s", "DIFFERS");
                    status = 1;
                    continue;
                }
                std::printf(" %15.0f", timeLibrary(library, *shape, gzip, passes, buffer));
                // Shows each figure as soon as it is known, as a row can take a while to fill.
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }
    inflateEnd(&z);
    return status;
}
