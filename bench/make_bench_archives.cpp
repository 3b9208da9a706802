// Writes the archives the benchmark extracts.
//
//   make-bench-archives site DIR [SCALE]  a site of many files of mixed sizes and a few large ones,
//                                         as five archives (plain, zlib, bzip2, encrypted+zlib,
//                                         encrypted) and as a folder tree (DIR/tree) for tar
//                                         and, as shapes of their own, one entry of tiny zlib
//                                         chunks, the same in bzip2, and many small files (each
//                                         with its folder tree: DIR/tree-tiny, DIR/tree-small)
//   make-bench-archives large DIR         single entries past the 2 GiB mark, for the memory check
//   make-bench-archives shapes DIR        the shapes of a typical site backup: one database dump in
//                                         bzip2 (90 MB) and in zlib (275 MB, also as one gzip
//                                         stream for the reference tools), 300 one-chunk bzip2
//                                         files, a small zlib site (5,000 small files, 300
//                                         images, a 60 MB dump) with its folder tree, a 120 MB
//                                         bzip2 dump alone and after a WordPress core's 2,568
//                                         files, and 40,000 small stored files with their tree
//
// Every file's bytes follow from its index alone, so all outputs hold the same tree and the work is
// split over threads: each thread writes a run of entries to a part file, and the parts are joined.
#include "tests/support/archivewriter.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using testwriter::Compression;
using testwriter::Options;
using testwriter::StreamingArchiveWriter;

const char *const Password = "bench-password";
constexpr int PieceLength = 1 << 20; // large files are produced and written in pieces of this size
constexpr qint64 Megabyte = 1000000;

// splitmix64: fast, and the same sequence everywhere for the same seed.
class Random
{
public:
    explicit Random(quint64 seed) : state(seed) {}
    quint64 next()
    {
        // The state moves on by a fixed odd step and the lines below only mix a copy of it, so the
        // sequence depends on the seed and the number of calls alone.
        quint64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // From 0 to limit - 1; limit must be above 0. Each call uses up one number, so adding or
    // moving a call changes everything drawn after it from the same Random.
    int bounded(int limit) { return int(next() % quint64(limit)); }

private:
    quint64 state;
};

// Appends exactly size bytes after what out already holds.
void appendRandom(Random &random, QByteArray &out, int size)
{
    const int start = out.size();
    out.resize(start + size);
    char *data = out.data() + start;
    int i = 0;
    // Eight bytes for each number drawn, copied with memcpy because data + i need not be aligned
    // for a quint64.
    for (; i + 8 <= size; i += 8) {
        const quint64 value = random.next();
        std::memcpy(data + i, &value, 8);
    }
    // The tail draws one number for each byte: a size of 11 takes one number for the first 8 bytes
    // and three more for the rest.
    for (; i < size; ++i)
        data[i] = char(random.next());
}

// Lines of PHP, CSS and SQL made from a small vocabulary: compresses about as well as a site's
// text does.
void appendText(Random &random, QByteArray &out, int size)
{
    static const char *const words[] = {
        "<?php",       "echo",         "function",    "$post",    "return",
        "array(",      "SELECT",       "FROM",        "wp_posts", "WHERE",
        "color:",      "margin:",      "padding:",    "0 auto;",  "if",
        "else",        "foreach",      "$query",      "->get(",   "'post_id'",
        "=>",          "null,",        "true;",       "false;",   "<div",
        "class=\"",    "wp-block",     "</div>",      "INSERT",   "INTO",
        "VALUES",      "`wp_options`", "'autoload'",  "'yes'),",  "esc_html(",
        "__(",         "'textdomain'", "add_action(", "'init',",  "static",
        "public",      "private",      "$this->",     "{",        "}",
        "//",          "the",          "content",     "of",       "a",
        "page",        "about",        "our",         "company",  "and",
        "its",         "services",     "contact",     "us",       "today",
        "background:", "#f5f5f5;",     "font-size:",  "14px;",
    };
    // Taken from the table, so words can be added without touching a count; doing so changes the
    // text of every seed, though.
    constexpr int wordCount = int(sizeof words / sizeof *words);
    // The length out must have at the end, counted from what it held on entry.
    const int end = out.size() + size;
    // Some room past the end, since the last line usually runs over it; a longer line makes the
    // array grow by itself.
    out.reserve(end + 32);
    while (out.size() < end) {
        // One line in ten is an SQL row with random numbers, the other nine are made of words,
        // which keeps the text from being pure repetition of the vocabulary.
        const int kind = random.bounded(10);
        if (kind == 0) {
            out += "INSERT INTO `wp_postmeta` VALUES (";
            out += QByteArray::number(random.bounded(1000000));
            out += ",";
            out += QByteArray::number(random.bounded(5000));
            out += ",'_edit_lock','";
            out += QByteArray::number(1700000000 + random.bounded(50000000));
            out += ":1');\n";
        } else {
            // 3 to 14 words a line.
            const int length = 3 + random.bounded(12);
            for (int w = 0; w < length; ++w) {
                out += words[random.bounded(wordCount)];
                out += ' ';
            }
            out += '\n';
        }
    }
    // Cuts the last line wherever the size falls, even inside a word: callers count on exactly
    // size bytes, because the sizes of the pieces must add up to the size of the file.
    out.truncate(end);
}

// A file described but not held: filePiece makes its bytes from size, binary and seed when an
// output needs them. Two specs that agree in these three have the same content, whatever their
// prefix and name.
struct FileSpec
{
    QByteArray prefix;
    QByteArray name;
    qint64 size = 0;
    bool binary = false;
    quint64 seed = 0;
};

// Piece `index` of a file: the same bytes whichever output asks for it.
QByteArray filePiece(const FileSpec &shape, qint64 index)
{
    // The last piece is what remains: a file of 2.5 MiB has pieces 0 and 1 of 1 MiB and piece 2 of
    // 512 KiB. An index past the end would give a negative size, so callers stop at the file's
    // size; piece 0 of an empty file is empty.
    const int size = int(qMin<qint64>(PieceLength, shape.size - index * PieceLength));
    // Each piece has a seed of its own, so any thread can make any piece without those before it.
    // The factor keeps files apart: seed 1 starts at 1000003 and seed 2 at 2000006, which do not
    // meet while a file has fewer than 1000003 pieces.
    Random random(shape.seed * 1000003 + quint64(index));
    QByteArray piece;
    if (shape.binary)
        appendRandom(random, piece, size);
    else
        appendText(random, piece, size);
    return piece;
}

// About 20000 files at scale 1: most of a few KB, some of hundreds of KB, and four large ones;
// about 1.2 GB in all.
std::vector<FileSpec> siteFiles(double scale)
{
    static const char *const folders[] = {
        "wp-content/uploads/2023/11",
        "wp-content/uploads/2023/12",
        "wp-content/uploads/2024/01",
        "wp-content/uploads/2024/02",
        "wp-content/plugins/contact-form",
        "wp-content/plugins/contact-form/includes",
        "wp-content/plugins/seo-tools/assets/js",
        "wp-content/themes/twentyfour",
        "wp-content/themes/twentyfour/assets/css",
        "wp-content/themes/twentyfour/templates/parts",
        "wp-content/cache/pages",
        ".",
    };
    constexpr int folderCount = int(sizeof folders / sizeof *folders);
    static const char *const textExtensions[] = {".php", ".css", ".js", ".html", ".txt"};
    static const char *const binaryExtensions[] = {".jpg", ".png", ".webp", ".woff2"};

    // A fixed seed gives the same list on every run. The draws below are taken in a fixed order
    // for each file, so one more draw would change all files after it.
    Random random(20241220);
    std::vector<FileSpec> files;
    // A floor of 10 files for tiny scales: 0.0001 would give 2. The scale changes the number of
    // small files, not their sizes.
    const int count = qMax(10, int(20000 * scale));
    for (int i = 0; i < count; ++i) {
        FileSpec shape;
        shape.prefix = folders[random.bounded(folderCount)];
        shape.binary = random.bounded(3) == 0;
        // 97 files in 100 have 0 to 23999 bytes, so empty files occur; the others have 100000 to
        // 799999.
        shape.size =
            random.bounded(100) < 97 ? random.bounded(24000) : 100000 + random.bounded(700000);
        shape.name = "file-" + QByteArray::number(i) +
                     (shape.binary ? binaryExtensions[random.bounded(4)]
                                   : textExtensions[random.bounded(5)]);
        // Counted from 1, and continued by the large files below, so that no two files of the site
        // share a seed.
        shape.seed = quint64(i) + 1;
        files.push_back(shape);
    }
    // These come last in the list, and writeSite takes the last four files as the large ones:
    // adding or removing one here means changing the 4 there.
    const struct
    {
        const char *prefix;
        const char *name;
        qint64 size;
        bool binary;
    } large[] = {
        {"wp-content/backups", "database.sql", 300 << 20, false},
        {"wp-content/uploads/2024/02", "promo-video.mp4", 200 << 20, true},
        {"wp-content/uploads/2023/12", "brochures.zip", 100 << 20, true},
        {"wp-content", "debug.log", 100 << 20, false},
    };
    for (const auto &file : large) {
        FileSpec shape;
        shape.prefix = file.prefix;
        shape.name = file.name;
        // Here the scale changes the size and the number stays. At least one byte is left, so a
        // tiny scale makes no large file empty.
        shape.size = qMax<qint64>(1, qint64(double(file.size) * scale));
        shape.binary = file.binary;
        shape.seed = quint64(files.size()) + 1;
        files.push_back(shape);
    }
    return files;
}

// One archive variant of the site. Its position in formats is the number used in the jobs and in
// the names of the part files.
struct Format
{
    const char *fileName;
    Compression compression;
    bool encrypted;
};
const Format formats[] = {
    {"site-plain.wpress", Compression::None, false},
    {"site-zlib.wpress", Compression::Zlib, false},
    {"site-bzip2.wpress", Compression::Bzip2, false},
    {"site-encrypted-zlib.wpress", Compression::Zlib, true},
    {"site-encrypted.wpress", Compression::None, true},
};
// Also stands for the folder tree as a job's format, being one past the last real index.
constexpr int formatCount = int(sizeof formats / sizeof *formats);

// Used for the parts and again for the joined archive, so that both are written under the same
// options.
Options optionsFor(const Format &format)
{
    Options options;
    options.compression = format.compression;
    if (format.encrypted)
        options.password = QString::fromLatin1(Password);
    return options;
}

// Writes the files from first up to, but not including, last as bare entries: no metadata and no
// marker, so that parts can be put one behind the other by joinParts.
bool writePart(const QString &path, const Options &options, const std::vector<FileSpec> &files,
               size_t first, size_t last)
{
    StreamingArchiveWriter writer(path, options);
    for (size_t i = first; i < last && writer.isOpen(); ++i) {
        const FileSpec &shape = files[i];
        // Files of one piece, empty ones included, are added in one call; larger ones are
        // streamed, so that no more than a piece of plain content is made at a time.
        if (shape.size <= PieceLength) {
            writer.addFile(shape.prefix, shape.name, filePiece(shape, 0));
            continue;
        }
        writer.beginFile(shape.prefix, shape.name);
        for (qint64 piece = 0; piece * PieceLength < shape.size; ++piece)
            writer.appendFileData(filePiece(shape, piece));
        writer.endFile();
    }
    // False leaves out the end-of-file marker, which would otherwise stand in the middle of the
    // joined archive.
    return writer.finish(false);
}

bool writeTreePart(const QString &root, const std::vector<FileSpec> &files, size_t first,
                   size_t last)
{
    for (size_t i = first; i < last; ++i) {
        const FileSpec &shape = files[i];
        const QString folder = root + QLatin1Char('/') + QString::fromUtf8(shape.prefix);
        // mkpath also succeeds for a folder that exists, which is the usual case here: many files
        // share a folder, and other threads create the same ones.
        if (!QDir().mkpath(folder))
            return false;
        QFile file(folder + QLatin1Char('/') + QString::fromUtf8(shape.name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The second condition lets an empty file through once, with a piece of no bytes. A file
        // of exactly 2 MiB gets pieces 0 and 1, as 2 * PieceLength is no longer below its size.
        for (qint64 piece = 0; piece * PieceLength < shape.size || piece == 0; ++piece) {
            const QByteArray bytes = filePiece(shape, piece);
            if (file.write(bytes) != bytes.size())
                return false;
        }
        // QFile buffers its writes, so a full disk may show only here; the destructor would flush
        // too but could not report it.
        if (!file.flush())
            return false;
    }
    return true;
}

// Metadata, then the parts in order, then the end-of-file marker.
bool joinParts(const QString &path, const Options &options, const QStringList &parts)
{
    StreamingArchiveWriter writer(path, options);
    // The metadata goes in once, ahead of all parts, since the parts carry none.
    writer.addMetadata();
    QByteArray buffer(4 << 20, '\0');
    for (const QString &partPath : parts) {
        QFile part(partPath);
        if (!part.open(QIODevice::ReadOnly))
            return false;
        qint64 n;
        // fromRawData makes a view of the buffer without copying it; the view holds only until the
        // next read overwrites the buffer.
        while ((n = part.read(buffer.data(), buffer.size())) > 0)
            writer.write(QByteArray::fromRawData(buffer.constData(), int(n)));
        // read gives 0 at the end of the part and -1 on an error, and both end the loop, so they
        // are told apart here.
        if (n < 0)
            return false;
        part.close();
        // Each part goes as soon as it is copied, so the parts and the joined archive do not lie
        // on the disk in full together. After a failure the parts not yet joined stay.
        part.remove();
    }
    return writer.finish(true);
}

int writeSite(const QString &dir, double scale)
{
    const std::vector<FileSpec> files = siteFiles(scale);
    // Runs of entries of about equal weight; a large file is a run of its own.
    std::vector<std::pair<size_t, size_t>> runs;
    // siteFiles puts its four large files last; everything before them is small.
    const size_t smallCount = files.size() - 4;
    constexpr size_t smallRuns = 8;
    // Each run ends where the next begins, so no file is left out or taken twice even when 8 does
    // not divide the count: 10 files give the bounds 0, 1, 2, 3, 5, 6, 7, 8 and 10.
    for (size_t r = 0; r < smallRuns; ++r)
        runs.emplace_back(smallCount * r / smallRuns, smallCount * (r + 1) / smallRuns);
    for (size_t i = smallCount; i < files.size(); ++i)
        runs.emplace_back(i, i + 1);

    const QString treeRoot = dir + QStringLiteral("/tree");
    // Done before any worker starts, so that files of an earlier run with another scale do not
    // stay in the tree.
    QDir(treeRoot).removeRecursively();
    // Format and run together name one job, so no two threads write to the same part.
    auto partPath = [&](int format, size_t run) {
        return dir + QStringLiteral("/part-%1-%2").arg(format).arg(run);
    };

    // Jobs: every run for every format, plus every run written into the folder tree. The large
    // runs go first so that they do not finish last.
    struct Job
    {
        int format; // formatCount: the folder tree
        size_t run;
    };
    std::vector<Job> jobs;
    // Tests before it decrements, which lets an unsigned counter run down to 0 and stop. With 12
    // runs, 5 formats and the tree this makes 72 jobs.
    for (size_t run = runs.size(); run-- > 0;)
        for (int format = 0; format <= formatCount; ++format)
            jobs.push_back({format, run});

    // The only things the workers change in common; files, runs and jobs are complete by now and
    // are only read.
    std::atomic<size_t> nextJob{0};
    std::atomic<bool> failed{false};
    auto worker = [&]() {
        // nextJob++ hands each index to one worker. After a failure the others finish the job in
        // hand and take no new one.
        for (size_t j; (j = nextJob++) < jobs.size() && !failed;) {
            const Job &job = jobs[j];
            const auto [first, last] = runs[job.run];
            const bool ok = job.format == formatCount
                                ? writeTreePart(treeRoot, files, first, last)
                                : writePart(partPath(job.format, job.run),
                                            optionsFor(formats[job.format]), files, first, last);
            if (!ok)
                failed = true;
        }
    };
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when the number is not known; one worker is then enough to
    // do all jobs.
    const unsigned threadCount = qMax(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < threadCount; ++t)
        threads.emplace_back(worker);
    // All parts must be complete before they are joined, and failed is final only now.
    for (std::thread &thread : threads)
        thread.join();
    if (failed) {
        std::fprintf(stderr, "cannot write the parts in %s\n", qPrintable(dir));
        return 1;
    }

    // The parts are listed by run number, not in the order the jobs ended, so every archive holds
    // its entries in the order of files.
    for (int format = 0; format < formatCount; ++format) {
        QStringList parts;
        for (size_t run = 0; run < runs.size(); ++run)
            parts << partPath(format, run);
        const QString path = dir + QLatin1Char('/') + QLatin1String(formats[format].fileName);
        if (!joinParts(path, optionsFor(formats[format]), parts)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    qint64 total = 0;
    // The size of the plain content, counted once: the same for each archive and for the tree.
    for (const FileSpec &shape : files)
        total += shape.size;
    std::printf("%zu files, %lld bytes\n", files.size(), static_cast<long long>(total));
    return 0;
}

// One entry made of `count` chunks, each one stream of a single byte (13 stored bytes a chunk with
// zlib). The payloads of the 256 byte values are made once and repeated.
bool writeTinyChunks(const QString &path, const QString &treeRoot, Compression compression,
                     qint64 count)
{
    Options options;
    options.compression = compression;
    QByteArray chunks[256];
    // Every possible chunk is compressed here, 256 in all, so the loop below only copies, however
    // large count is.
    for (int value = 0; value < 256; ++value) {
        const QByteArray byte(1, char(value));
        chunks[value] =
            testwriter::chunk(compression == Compression::Bzip2 ? testwriter::bzip2Stream(byte)
                                                                : testwriter::zlibStream(byte));
    }
    StreamingArchiveWriter writer(path, options);
    writer.addMetadata();
    // The chunks are finished already, so the entry is opened as stored and its bytes are written
    // as they come.
    writer.beginStored("wp-content/uploads", "tiny-chunks.bin");
    QByteArray decoded;
    // The plain content is kept in memory beside the archive, for the tree's file below.
    decoded.reserve(int(count));
    QByteArray block;
    Random random(13);
    for (qint64 i = 0; i < count; ++i) {
        // One byte in sixteen may be any value, the others run through the alphabet by position: i
        // = 27 gives 'b'. The result indexes chunks, so it must stay within 0 to 255.
        const int value = random.bounded(16) == 0 ? random.bounded(256) : 'a' + int(i % 26);
        // The archive and the plain copy grow in step from the same value; that is what makes the
        // tree match the entry.
        block += chunks[value];
        decoded += char(value);
        // Chunks are gathered to about a megabyte before a write, since a write for each of them
        // would mean millions of tiny ones.
        if (block.size() >= (1 << 20)) {
            writer.write(block);
            block.clear();
        }
    }
    // What is left below a megabyte. A short run never fills a block: 1000 chunks of 13 bytes are
    // written here alone.
    writer.write(block);
    writer.endStored();
    if (!writer.finish())
        return false;
    QDir(treeRoot).removeRecursively();
    const QString folder = treeRoot + QStringLiteral("/wp-content/uploads");
    QFile file(folder + QStringLiteral("/tiny-chunks.bin"));
    // The order matters: the folder must exist before the file in it can be opened, and each step
    // runs only if the one before it worked.
    return QDir().mkpath(folder) && file.open(QIODevice::WriteOnly) &&
           file.write(decoded) == decoded.size() && file.flush();
}

// `count` stored files of 100 to 600 bytes over a few hundred folders, as an archive and as a tree.
bool writeSmallFiles(const QString &path, const QString &treeRoot, int count)
{
    StreamingArchiveWriter writer(path);
    writer.addMetadata();
    QDir(treeRoot).removeRecursively();
    Random random(120000);
    QByteArray lastFolder;
    for (int i = 0; i < count && writer.isOpen(); ++i) {
        // 40 files in a row share a folder, and ten such folders share a parent: i = 450 goes into
        // 1/1, as 450 / 400 = 1 and 450 / 40 % 10 = 1.
        const QByteArray folder = "wp-content/cache/pages/" + QByteArray::number(i / 400) + "/" +
                                  QByteArray::number(i / 40 % 10);
        const QByteArray name = "page-" + QByteArray::number(i) + ".html";
        QByteArray data;
        // 100 to 599 bytes. One Random runs through all files, so the content of a file depends on
        // those before it, unlike in filePiece.
        appendText(random, data, 100 + random.bounded(500));
        if (!writer.addFile(folder, name, data))
            return false;
        const QString folderPath = treeRoot + QLatin1Char('/') + QString::fromUtf8(folder);
        // Files of one folder follow each other, so comparing with the last folder is enough to
        // call mkpath once for each.
        if (folder != lastFolder && !QDir().mkpath(folderPath))
            return false;
        lastFolder = folder;
        QFile file(folderPath + QLatin1Char('/') + QString::fromUtf8(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return false;
    }
    return writer.finish();
}

int writeShapes(const QString &dir, double scale)
{
    // 4,000,000 chunks at scale 1, and no fewer than 1000 at any scale.
    const qint64 tinyCount = qMax<qint64>(1000, qint64(4000000 * scale));
    // The small files are cheap to write and to time: always the full count.
    constexpr int smallCount = 120000;
    // Atomic because either of the two threads may clear it.
    std::atomic<bool> ok{true};
    std::thread tinyZlib([&] {
        if (!writeTinyChunks(dir + QStringLiteral("/tiny-zlib.wpress"),
                             dir + QStringLiteral("/tree-tiny"), Compression::Zlib, tinyCount))
            ok = false;
    });
    std::thread tinyBzip2([&] {
        if (!writeTinyChunks(dir + QStringLiteral("/tiny-bzip2.wpress"),
                             dir + QStringLiteral("/tree-tiny-bzip2"), Compression::Bzip2,
                             tinyCount))
            ok = false;
    });
    // The third shape is made on this thread while the other two run.
    const bool small = writeSmallFiles(dir + QStringLiteral("/small-files.wpress"),
                                       dir + QStringLiteral("/tree-small"), smallCount);
    // Both are joined before any return: they use ok and dir by reference, and destroying a thread
    // that was not joined ends the program.
    tinyZlib.join();
    tinyBzip2.join();
    // Both calls draw from the same seed and count, so their plain content is equal and one tree
    // serves both archives. They need separate folders while they run, as each clears its own.
    QDir(dir + QStringLiteral("/tree-tiny-bzip2")).removeRecursively(); // the same tree
    if (!ok || !small) {
        std::fprintf(stderr, "cannot write the shapes in %s\n", qPrintable(dir));
        return 1;
    }
    std::printf("tiny chunks: %lld a shape; small files: %d\n", static_cast<long long>(tinyCount),
                smallCount);
    return 0;
}

// A stored entry past 2^31 bytes, left as a hole with a few marked offsets, then a small file.
bool writeLargeStored(const QString &path)
{
    // The shift is done in 64 bits, since 2^31 does not fit an int. The sum is 2357198848 bytes,
    // past what a signed 32-bit size can hold.
    constexpr qint64 size = (qint64(1) << 31) + (200 << 20);
    StreamingArchiveWriter writer(path);
    writer.addMetadata();
    writer.beginStored("media", "large-stored.bin");
    // Moves ahead without writing the content, so gigabytes need not be produced.
    writer.skip(size);
    writer.endStored();
    // An entry behind the large one: a walk reaches it only by stepping over the full 64-bit size.
    writer.addFile("media", "after.txt", "after the large entry\n");
    return writer.finish();
}

// One zlib chunk that inflates to 2.2 GiB of zeros.
bool writeLargeZlib(const QString &path)
{
    Options options;
    options.compression = Compression::Zlib;
    StreamingArchiveWriter writer(path, options);
    writer.addMetadata();
    writer.beginStored("media", "large-zlib.bin");
    // The whole chunk is made in memory and then written to a stored entry, as the compression is
    // already done. It is the decoded size that passes 2^31 here.
    writer.write(testwriter::chunk(testwriter::deflatePattern((qint64(1) << 31) + (200 << 20))));
    writer.endStored();
    return writer.finish();
}

// One gzip chunk whose payload is itself 1 GiB: random bytes, stored by deflate as they are.
bool writeLargeGzip(const QString &path)
{
    constexpr qint64 size = qint64(1) << 30;
    Options options;
    options.compression = Compression::Gzip;
    StreamingArchiveWriter writer(path, options);
    writer.addMetadata();
    writer.beginStored("media", "large-gzip.bin");
    // Where the chunk's length field stands, kept so that it can be filled in later.
    const qint64 chunkStart = writer.pos();
    // Four bytes hold the place of the length, which is known only when the compressed stream has
    // ended.
    writer.write(QByteArray(4, '\0'));

    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Window bits of 31 are 15 for the largest window plus 16 for a gzip header and trailer. Level
    // 1, the fastest, is enough for random bytes, which do not shrink.
    if (deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    Random random(5);
    // A little more than a piece, because deflate makes random input slightly longer.
    QByteArray out(PieceLength + 4096, '\0');
    int status = Z_OK;
    for (qint64 done = 0; status != Z_STREAM_END;) {
        QByteArray in;
        appendRandom(random, in, int(qMin<qint64>(PieceLength, size - done)));
        done += in.size();
        // Only the last piece asks deflate to finish; 1 GiB is exactly 1024 pieces, so done meets
        // size.
        const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = uInt(in.size());
        // A full output buffer may mean that more is waiting, so deflate is called again with the
        // same input. When finishing, it goes on until the end of the stream is reported.
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            status = deflate(&z, flush);
            // Only the part of the buffer that deflate filled is written.
            writer.write(out.left(out.size() - int(z.avail_out)));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    char length[4];
    // The length counts the payload without its own four bytes: a field at 1000 and an end at 1504
    // give 500. It is stored big-endian, and a payload of about 1 GiB fits 32 bits.
    qToBigEndian<quint32>(quint32(writer.pos() - chunkStart - 4), length);
    writer.patch(chunkStart, QByteArray(length, 4));
    writer.endStored();
    return writer.finish();
}

// The chunks of a large file encoded on every core, a round of pieces at a time, and written in
// order as one entry of each writer: writers of the same options that hold the same file share
// its encoding.
bool writeChunkedFile(const std::vector<StreamingArchiveWriter *> &writers, const FileSpec &shape)
{
    const qint64 pieces = (shape.size + PieceLength - 1) / PieceLength;
    const unsigned threadCount = qMax(1u, std::thread::hardware_concurrency());
    const qint64 round = qint64(threadCount) * 2;
    for (StreamingArchiveWriter *writer : writers)
        if (!writer->beginStored(shape.prefix, shape.name))
            return false;
    for (qint64 first = 0; first < pieces; first += round) {
        const qint64 count = qMin(round, pieces - first);
        std::vector<QByteArray> encoded(static_cast<std::size_t>(count));
        std::atomic<qint64> next{0};
        auto encode = [&] {
            for (qint64 i; (i = next++) < count;) {
                const QByteArray piece = filePiece(shape, first + i);
                // Whole chunks: a piece is a whole number of them.
                encoded[std::size_t(i)] =
                    testwriter::encodeContent(piece, writers.front()->options());
            }
        };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < threadCount; ++t)
            threads.emplace_back(encode);
        for (std::thread &thread : threads)
            thread.join();
        for (StreamingArchiveWriter *writer : writers)
            for (const QByteArray &bytes : encoded)
                if (!writer->write(bytes))
                    return false;
    }
    for (StreamingArchiveWriter *writer : writers)
        if (!writer->endStored())
            return false;
    return true;
}

bool writeChunkedFile(StreamingArchiveWriter &writer, const FileSpec &shape)
{
    return writeChunkedFile(std::vector<StreamingArchiveWriter *>{&writer}, shape);
}

// The same file as one gzip stream, for the reference decompressors.
bool writeGzipFile(const QString &path, const FileSpec &shape)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // The same gzip framing as in writeLargeGzip, but at level 6, zlib's usual level, as this is
    // text that does shrink.
    if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    QByteArray out(PieceLength + 4096, '\0');
    int status = Z_OK;
    bool ok = true;
    // Ends with the stream and not by a count: the last piece is passed with Z_FINISH, and the
    // inner loop then runs until Z_STREAM_END or a failed write.
    for (qint64 piece = 0; ok && status != Z_STREAM_END; ++piece) {
        const bool last = (piece + 1) * PieceLength >= shape.size;
        QByteArray in = filePiece(shape, piece);
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = uInt(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            const qint64 produced = out.size() - qint64(z.avail_out);
            // Once a write has failed, ok stays false, nothing more is written and both loops end.
            ok = ok && file.write(out.constData(), produced) == produced;
        } while (ok && (z.avail_out == 0 || (last && status != Z_STREAM_END)));
    }
    // Reached after a failed write as well, so zlib's memory is released either way.
    deflateEnd(&z);
    return ok && file.flush();
}

// binary keeps its default, so a dump is text. The same size and seed give the same bytes each
// time, which lets several outputs hold one dump.
FileSpec dumpFile(qint64 size, quint64 seed)
{
    FileSpec shape;
    shape.prefix = "wp-content/backups";
    shape.name = "database.sql";
    shape.size = size;
    shape.seed = seed;
    return shape;
}

bool writeDump(const QString &path, Compression compression, const FileSpec &shape)
{
    Options options;
    options.compression = compression;
    StreamingArchiveWriter writer(path, options);
    return writer.addMetadata() && writeChunkedFile(writer, shape) && writer.finish();
}

// Files written whole, as entries of an archive and into a folder tree.
bool writeFiles(const QString &path, const QString &treeRoot, Compression compression,
                const std::vector<FileSpec> &files)
{
    Options options;
    options.compression = compression;
    StreamingArchiveWriter writer(path, options);
    writer.addMetadata();
    for (const FileSpec &shape : files) {
        // A file of more than one piece has its chunks encoded on all cores; smaller ones are
        // encoded by the writer, one after the other.
        const bool ok = shape.size > PieceLength
                            ? writeChunkedFile(writer, shape)
                            : writer.addFile(shape.prefix, shape.name, filePiece(shape, 0));
        if (!ok)
            return false;
    }
    // The tree is written only when the archive is complete; an empty treeRoot means that none is
    // wanted.
    return writer.finish() &&
           (treeRoot.isEmpty() || writeTreePart(treeRoot, files, 0, files.size()));
}

// A WordPress core: 2,568 PHP, JavaScript and CSS files of 200 bytes to 40 KB, as many of each
// order of size as of the next (most of them are small), and one in 25 of 64 to 400 KB (the
// bundled scripts and style sheets): files past a first guess of a chunk's output, which a
// decoder that learns from earlier entries would learn from.
std::vector<FileSpec> coreFiles()
{
    static const char *const folders[] = {
        "wp-admin",
        "wp-admin/includes",
        "wp-admin/css",
        "wp-admin/js",
        "wp-includes",
        "wp-includes/js",
        "wp-includes/css",
        "wp-includes/blocks",
        "wp-includes/rest-api",
        "wp-includes/widgets",
    };
    constexpr int folderCount = int(sizeof folders / sizeof *folders);
    static const char *const extensions[] = {".php", ".php", ".js", ".css"};
    Random random(2568);
    std::vector<FileSpec> files;
    for (int i = 0; i < 2568; ++i) {
        FileSpec shape;
        shape.prefix =
            QByteArray(folders[random.bounded(folderCount)]) + "/" + QByteArray::number(i % 25);
        shape.name = "core-" + QByteArray::number(i) + extensions[random.bounded(4)];
        shape.size = random.bounded(25) == 0
                         ? 64000 + random.bounded(336001)
                         : qint64(200 * std::pow(200.0, random.bounded(10001) / 10000.0));
        shape.seed = 800000 + quint64(i);
        files.push_back(shape);
    }
    return files;
}

// The same bzip2 dump as the only file of one archive and after a WordPress core's files in
// another, encoded once for both; and the core's files alone, so that the dump's own time in the
// second can be told.
bool writeDumpAloneAndAfterCore(const QString &alonePath, const QString &afterCorePath,
                                const QString &corePath)
{
    Options options;
    options.compression = Compression::Bzip2;
    StreamingArchiveWriter alone(alonePath, options);
    StreamingArchiveWriter afterCore(afterCorePath, options);
    StreamingArchiveWriter core(corePath, options);
    if (!alone.addMetadata() || !afterCore.addMetadata() || !core.addMetadata())
        return false;
    for (const FileSpec &shape : coreFiles()) {
        const QByteArray bytes = filePiece(shape, 0);
        if (!afterCore.addFile(shape.prefix, shape.name, bytes) ||
            !core.addFile(shape.prefix, shape.name, bytes))
            return false;
    }
    return writeChunkedFile({&alone, &afterCore}, dumpFile(120 * Megabyte, 900004)) &&
           alone.finish() && afterCore.finish() && core.finish();
}

// 40,000 small files of 300 bytes to 4 KB, 50 to a folder: a cache or a plugin's many parts.
std::vector<FileSpec> smallPlainFiles()
{
    Random random(40000);
    std::vector<FileSpec> files;
    for (int i = 0; i < 40000; ++i) {
        FileSpec shape;
        shape.prefix = "wp-content/cache/blocks/" + QByteArray::number(i / 1000) + "/" +
                       QByteArray::number(i / 50 % 20);
        shape.name = "block-" + QByteArray::number(i) + ".html";
        shape.size = 300 + random.bounded(3800);
        shape.seed = 1000000 + quint64(i);
        files.push_back(shape);
    }
    return files;
}

int writeSiteShapes(const QString &dir)
{
    // 300 text files of 10 to 400 KB: one chunk each.
    std::vector<FileSpec> single;
    Random random(300);
    for (int i = 0; i < 300; ++i) {
        FileSpec shape;
        shape.prefix = "wp-content/plugins/seo-tools/" + QByteArray::number(i / 30);
        shape.name = "part-" + QByteArray::number(i) + ".php";
        shape.size = 10000 + random.bounded(390001);
        shape.seed = 500000 + quint64(i);
        single.push_back(shape);
    }
    // A small host's site: 5,000 small files, 300 images, a 60 MB dump.
    std::vector<FileSpec> site;
    static const char *const folders[] = {
        "wp-includes",        "wp-includes/js",
        "wp-admin/css",       "wp-content/themes/twentyfour",
        "wp-content/plugins", ".",
    };
    for (int i = 0; i < 5300; ++i) {
        FileSpec shape;
        const bool image = i % 18 == 0 && i / 18 < 300;
        shape.prefix =
            image ? QByteArray("wp-content/uploads/2024/") + QByteArray::number(1 + i % 12)
                  : QByteArray(folders[random.bounded(6)]) + "/" + QByteArray::number(i % 40);
        shape.name =
            (image ? "image-" : "file-") + QByteArray::number(i) + (image ? ".jpg" : ".php");
        shape.binary = image;
        shape.size = image ? 50000 + random.bounded(450000) : 200 + random.bounded(20000);
        shape.seed = 700000 + quint64(i);
        site.push_back(shape);
    }
    site.push_back(dumpFile(60 * Megabyte, 900001));

    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    auto run = [&](auto task) {
        threads.emplace_back([&ok, task] {
            if (!task())
                ok = false;
        });
    };
    run([&] {
        return writeDump(dir + QStringLiteral("/dump-bzip2.wpress"), Compression::Bzip2,
                         dumpFile(90 * Megabyte, 900002));
    });
    run([&] {
        return writeDump(dir + QStringLiteral("/dump-zlib.wpress"), Compression::Zlib,
                         dumpFile(275 * Megabyte, 900003));
    });
    run([&] {
        return writeGzipFile(dir + QStringLiteral("/dump.sql.gz"),
                             dumpFile(275 * Megabyte, 900003));
    });
    run([&] {
        return writeFiles(dir + QStringLiteral("/single-bzip2.wpress"), QString(),
                          Compression::Bzip2, single);
    });
    run([&] {
        const QString tree = dir + QStringLiteral("/tree-host");
        QDir(tree).removeRecursively();
        return writeFiles(dir + QStringLiteral("/host-zlib.wpress"), tree, Compression::Zlib, site);
    });
    run([&] {
        return writeDumpAloneAndAfterCore(dir + QStringLiteral("/dump-bzip2-alone.wpress"),
                                          dir + QStringLiteral("/core-dump-bzip2.wpress"),
                                          dir + QStringLiteral("/core-bzip2.wpress"));
    });
    run([&] {
        const QString tree = dir + QStringLiteral("/tree-small-plain");
        QDir(tree).removeRecursively();
        return writeFiles(dir + QStringLiteral("/small-plain.wpress"), tree, Compression::None,
                          smallPlainFiles());
    });
    for (std::thread &thread : threads)
        thread.join();
    if (!ok) {
        std::fprintf(stderr, "cannot write the site shapes in %s\n", qPrintable(dir));
        return 1;
    }
    return 0;
}

// Makes the archives one after another and stops at the first that fails.
int writeLarge(const QString &dir)
{
    const struct
    {
        const char *name;
        bool (*write)(const QString &);
    } archives[] = {
        {"large-stored.wpress", writeLargeStored},
        {"large-zlib.wpress", writeLargeZlib},
        {"large-gzip.wpress", writeLargeGzip},
    };
    for (const auto &archive : archives) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(archive.name);
        if (!archive.write(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

} // namespace

// Returns 0 when all was written, 1 when something could not be written and 2 for wrong arguments.
int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (argc < 3 || (mode != QLatin1String("site") && mode != QLatin1String("large") &&
                     mode != QLatin1String("shapes"))) {
        std::fprintf(stderr, "usage: %s site DIR [SCALE] | large DIR | shapes DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    // Every mode also leaves an archive of no bytes, a case of its own for a reader: it holds not
    // even the end-of-file marker.
    QFile empty(dir + QStringLiteral("/empty.wpress"));
    if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    empty.close();
    if (mode == QLatin1String("large"))
        return writeLarge(dir);
    // The mode named shapes makes the site shapes; writeShapes, with the tiny chunks and small
    // files, belongs to the site mode below.
    if (mode == QLatin1String("shapes"))
        return writeSiteShapes(dir);
    // Text that is no number turns into 0, which the check below refuses along with negative
    // values.
    const double scale = argc > 3 ? QString::fromLocal8Bit(argv[3]).toDouble() : 1.0;
    if (scale <= 0) {
        std::fprintf(stderr, "SCALE must be a positive number\n");
        return 2;
    }
    const int status = writeSite(dir, scale);
    // The shapes follow only when the site was written; otherwise its status is returned as it is.
    return status != 0 ? status : writeShapes(dir, scale);
}
