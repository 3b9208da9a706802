// Writes the seed corpora of the fuzz targets, all built by the test writer:
//   make-fuzz-seeds fuzz/corpus
#include "tests/support/archivewriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace testwriter;

namespace {
// Shared by the encrypted seeds. Only the wrong-password seed is encrypted under something else,
// so changing this value changes the bytes of the others.
const QString Password = QStringLiteral("kestrune-fuzz");
// Fixed IVs keep the seeds the same from one run to the next.
const QByteArray Iv1 = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QByteArray Iv2 = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

// Set by main before the first seed function runs, because save builds each path from it.
QString corpus;
// Set by save and never cleared, so one file that cannot be written still lets the remaining seeds
// be written and only shows in the exit status.
bool failed = false;

// Replaces a file of the same name. The result of mkpath is not looked at, because a folder that
// could not be made shows up as a failed open; a short write counts as a failure too.
void save(const char *target, const char *name, const QByteArray &bytes)
{
    const QString folder = corpus + u'/' + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + u'/' + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s/%s\n", target, name);
        failed = true;
    }
}

// A line takes 33 bytes while its number has one digit and one more for each further digit, so
// text(20) is 670 bytes, text(30) is 1010 and text(400) is 13890. The chunk counts of the seeds
// below follow from these sizes.
QByteArray text(int lines)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += "<?php echo 'line " + QByteArray::number(i) + "'; // wp_posts\n";
    return out;
}

// To zlib, 15 window bits mean a zlib wrapper, and 16 more (31) a gzip wrapper around the same
// deflate data. None hands the data back unchanged.
QByteArray compressed(const QByteArray &data, Compression compression)
{
    switch (compression) {
    case Compression::Zlib:
        return zlibStream(data, 15);
    case Compression::Gzip:
        return zlibStream(data, 31);
    case Compression::Bzip2:
        return bzip2Stream(data, 1);
    case Compression::None:
        break;
    }
    return data;
}

// The chunks of data, compressed and, with a password, encrypted under fixed IVs.
QByteArray chunked(const QByteArray &data, Compression compression, bool encrypt, int chunkSize)
{
    QByteArray out;
    int index = 0;
    // Empty data makes no chunk at all, so the result is empty too, whatever the compression or
    // encryption.
    for (int offset = 0; offset < data.size(); offset += chunkSize, ++index) {
        QByteArray payload = compressed(data.mid(offset, chunkSize), compression);
        // Compression comes first and encryption second, so a reader must undo them in the
        // opposite order. Chunks alternate between the IVs, Iv1 for index 0, 2 and so on, so
        // neighbours differ.
        if (encrypt)
            payload = encryptBuffer(payload, Password, index % 2 ? Iv2 : Iv1);
        out += chunk(payload);
    }
    return out;
}

void headerSeeds()
{
    // A number as the size goes through the overload that prints it in decimal. The seeds below
    // that give the size as text store it as it stands, which is how signs, blanks and hex digits
    // get into the field.
    save("fuzz_header", "plain", entryHeader("index.php", 42, "wp-content/themes/demo"));
    save("fuzz_header", "top-level", entryHeader("package.json", 120, "."));
    save("fuzz_header", "blank-padded",
         entryHeader("  wp-config.php\t", QByteArray("  42 \n"), QByteArray(" \r\nuploads  ")));
    // Fourteen digits fill the 14-byte size field exactly and leave no zero byte to end it.
    save("fuzz_header", "fourteen-nines", entryHeader("big.bin", "99999999999999", ""));
    save("fuzz_header", "signed-size", entryHeader("a", "+5", ""));
    save("fuzz_header", "negative-size", entryHeader("a", "-4377", ""));
    save("fuzz_header", "hex-size", entryHeader("a", "0x10", ""));
    save("fuzz_header", "end-marker", endMarker());
    // Name and prefix fill their fields of 255 and 4096 bytes, so neither is ended by a zero byte,
    // while the size "12" still is.
    QByteArray full = entryHeader(QByteArray(255, 'n'), "12", QByteArray(4096, 'p'));
    save("fuzz_header", "no-zero-byte", full);
    // The fields before the prefix take 255 + 14 + 12 = 281 bytes, so the cut at 300 leaves 19
    // bytes of the prefix field.
    save("fuzz_header", "short", entryHeader("cut.txt", 7, "a/b").left(300));
}

void pathSeeds()
{
    auto seed = [](const char *file, unsigned char flags, const QByteArray &name,
                   const QByteArray &prefix) {
        // The input is one flag byte, the name, a zero byte and the prefix. The first zero after
        // the flags separates the two, so a name must not contain one.
        save("fuzz_outputpath", file, QByteArray(1, char(flags)) + name + '\0' + prefix);
    };
    seed("plain", 0, "style.css", "wp-content/themes/demo");
    seed("dot-prefix", 1, "index.php", ".");
    seed("parent-name", 0, "../x", "");
    // Climbs one level above the root: "a" goes down, the two ".." go up twice, and "x" then lies
    // beside the root.
    seed("parent-prefix", 2, "x", "a/../../x");
    seed("sibling", 0, "x", "../out2");
    seed("absolute", 3, "passwd", "/etc");
    seed("dots", 4, "..", ".");
    seed("slashes", 5, "a/b", "//uploads//2024/./05/");
    seed("newline", 0, "line\nbreak\x1b[31m", "a\tb");
}

void decompressSeeds()
{
    const QByteArray small = text(20);
    const QByteArray larger = text(400);
    // flags: bit 0 bzip2, bit 1 bare stream, bits 2.. piece size.
    auto seed = [](const char *file, unsigned char flags, const QByteArray &content) {
        save("fuzz_decompress", file, QByteArray(1, char(flags)) + content);
    };
    seed("zlib-one-chunk", 0 | 4 * 3, chunked(small, Compression::Zlib, false, 1 << 20));
    // 13890 bytes in pieces of 2048 make seven chunks, the last one shorter.
    seed("zlib-chunks", 0 | 4 * 9, chunked(larger, Compression::Zlib, false, 2048));
    seed("gzip-chunks", 0 | 4 * 1, chunked(larger, Compression::Gzip, false, 4096));
    // One stream mixes a zlib chunk, a gzip chunk and a chunk that is a complete zlib stream of no
    // data. The last one has a payload although it decodes to nothing.
    seed("mixed-chunks", 0 | 4 * 15,
         chunk(zlibStream(small, 15)) + chunk(zlibStream(small, 31)) + chunk(zlibStream("", 15)));
    seed("bzip2-chunks", 1 | 4 * 5, chunked(larger, Compression::Bzip2, false, 8192));
    seed("zlib-bare", 2 | 4 * 2, zlibStream(small, 15));
    seed("gzip-bare", 2 | 4 * 6, zlibStream(small, 31));
    seed("bzip2-bare", 3 | 4 * 4, bzip2Stream(small, 1));
    // Level 0 makes deflate store the data uncompressed inside a valid zlib stream.
    seed("stored-block", 2 | 4 * 7, zlibStream(small, 15, 0));
}

void decryptSeeds()
{
    const QByteArray small = text(20);
    // flags: bit 0 chunked, bit 1 bzip2, bit 2 bare buffer, bits 3.. piece size.
    auto seed = [](const char *file, unsigned char flags, const QByteArray &content) {
        save("fuzz_decrypt", file, QByteArray(1, char(flags)) + content);
    };
    // 670 bytes split into 500 and 170, so this seed has two chunks and uses both IVs.
    seed("zlib-chunks", 1 | 8 * 3, chunked(small, Compression::Zlib, true, 500));
    seed("gzip-chunk", 1 | 8 * 12, chunked(small, Compression::Gzip, true, 1 << 20));
    seed("bzip2-chunks", 3 | 8 * 5, chunked(small, Compression::Bzip2, true, 700));
    seed("segment", 0 | 8 * 7, encryptBuffer(small, Password, Iv1));
    // Even an empty plaintext gives 32 bytes: the 16-byte IV and one whole block of padding.
    seed("segment-empty-plain", 0, encryptBuffer("", Password, Iv2));
    seed("bare-buffer", 4 | 8 * 1, encryptBuffer(small.left(100), Password, Iv1));
    seed("wrong-password", 0 | 8 * 2, encryptBuffer(small, QStringLiteral("other"), Iv1));
}

// Contents are encoded here and added with addStored, because addFile encrypts without passing an
// IV and would make the seeds differ between runs. The options still carry compression and
// password, since the metadata entry is derived from them.
QByteArray siteArchive(Compression compression, bool encrypt)
{
    Options options;
    options.compression = compression;
    if (encrypt)
        options.password = Password;
    ArchiveWriter writer(options);
    writer.addMetadata();
    const QByteArray config = "<?php\ndefine('DB_NAME', 'fuzz');\n";
    const QByteArray style = text(30);
    auto encode = [&](const QByteArray &data) {
        if (compression == Compression::None)
            return encrypt ? encryptBuffer(data, Password, Iv1) : data;
        return chunked(data, compression, encrypt, 1024);
    };
    writer.addStored(".", "wp-config.php", encode(config));
    writer.addStored("wp-content/themes/demo", "style.css", encode(style));
    writer.addStored("wp-content/uploads/2024/05", "empty.txt", encode(QByteArray()));
    return writer.bytes();
}

void extractSeeds()
{
    save("fuzz_extract", "plain", siteArchive(Compression::None, false));
    save("fuzz_extract", "zlib", siteArchive(Compression::Zlib, false));
    save("fuzz_extract", "gzip", siteArchive(Compression::Gzip, false));
    save("fuzz_extract", "bzip2", siteArchive(Compression::Bzip2, false));
    save("fuzz_extract", "encrypted", siteArchive(Compression::None, true));
    save("fuzz_extract", "encrypted-zlib", siteArchive(Compression::Zlib, true));
    save("fuzz_extract", "encrypted-bzip2", siteArchive(Compression::Bzip2, true));
    ArchiveWriter hostile;
    hostile.addMetadata();
    hostile.addStored("../out2", "x", "sibling");
    hostile.addStored("a/../../b", "y", "climb");
    hostile.addStored(".", "..", "dots");
    hostile.addStored("multi/level/dirs", "ok.txt", "fine");
    save("fuzz_extract", "traversal", hostile.bytes());
    // The first header takes 4377 bytes and its JSON fewer than 200, so the cut at 6000 falls
    // inside the header of the second entry.
    save("fuzz_extract", "truncated", siteArchive(Compression::Zlib, false).left(6000));
    save("fuzz_extract", "end-marker-only", endMarker());
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    corpus = QString::fromLocal8Bit(argv[1]);
    headerSeeds();
    pathSeeds();
    decompressSeeds();
    decryptSeeds();
    extractSeeds();
    // 2 stands for wrong usage, 1 for at least one seed that was not written, 0 for a full corpus.
    return failed ? 1 : 0;
}
