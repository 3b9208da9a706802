#pragma once

// A small WPRESS writer for tests, benchmarks and the demo archive. It calls zlib, libbzip2 and
// OpenSSL directly and shares no code with the project's readers and decoders.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

namespace testwriter {

constexpr int HeaderLength = 4377;
constexpr int SegmentPlainLength = 512000; // plaintext of one full 512032-byte encrypted segment

// One 4377-byte header; each field is zero-padded (or cut) to its width: name 255, size 14,
// 12 unused bytes, prefix 4096.
QByteArray entryHeader(const QByteArray &name, const QByteArray &sizeField,
                       const QByteArray &prefix, const QByteArray &mtimeField = QByteArray());
QByteArray entryHeader(const QByteArray &name, qint64 size, const QByteArray &prefix);
QByteArray endMarker(); // 4377 zero bytes

// Codecs, straight through the libraries.
QByteArray zlibStream(const QByteArray &data, int windowBits = 15, int level = 6); // 31: gzip
QByteArray bzip2Stream(const QByteArray &data, int blockSize100k = 9);
QByteArray keyFor(const QString &password); // 32 bytes: SHA-1 of UTF-8, first 16, then 16 zeros
// 16-byte IV (random when none is given), then AES-256-CBC ciphertext with PKCS#7 padding.
QByteArray encryptBuffer(const QByteArray &plain, const QString &password,
                         const QByteArray &iv = QByteArray());
QByteArray chunk(const QByteArray &payload); // 4-byte big-endian length, then the payload

enum class Compression
{
    None,
    Zlib,
    Gzip,
    Bzip2
};

struct Options
{
    Compression compression = Compression::None;
    QString password;           // empty: not encrypted
    int chunkSize = 512 * 1024; // input bytes per compressed chunk
};

// The metadata document for these options (keys "Encrypted", "Compression": {"Enabled", "Type"}).
QByteArray packageJson(const Options &options);

// The stored content of one file as the format lays it out for these options.
QByteArray encodeContent(const QByteArray &data, const Options &options);

class ArchiveWriter
{
public:
    explicit ArchiveWriter(const Options &options = Options());

    // A metadata entry; with no json, packageJson(options).
    ArchiveWriter &addMetadata(const QByteArray &name = "package.json",
                               const QByteArray &json = QByteArray(),
                               const QByteArray &prefix = QByteArray());
    // A file encoded by the options.
    ArchiveWriter &addFile(const QByteArray &prefix, const QByteArray &name,
                           const QByteArray &data);
    // A header with the right size, then the content exactly as given.
    ArchiveWriter &addStored(const QByteArray &prefix, const QByteArray &name,
                             const QByteArray &storedContent);
    // Any bytes at all (a hand-made header, a damaged block).
    ArchiveWriter &addRaw(const QByteArray &bytes);
    // The 12 bytes after the size field in the headers of the entries added from now on (backup
    // tools store the modification time there as decimal seconds); empty: zero bytes.
    ArchiveWriter &setMtimeField(const QByteArray &field)
    {
        mtime = field;
        return *this;
    }

    QByteArray bytes(bool withEndMarker = true) const;
    bool writeTo(const QString &path, bool withEndMarker = true) const;

    const Options &options() const { return opts; }

private:
    Options opts;
    QByteArray data;
    QByteArray mtime;
};

// Deflates `length` bytes of a pattern that repeats every `period` bytes (byte i is i % period;
// period 1 gives zeros) in streaming mode, so that gigabytes of output cost only the compressed
// size in memory. windowBits as for zlibStream (31: gzip).
QByteArray deflatePattern(qint64 length, int period = 1, int windowBits = 15);

// The same for bzip2: one stream of `length` bytes of the pattern, compressed in streaming mode.
QByteArray bzip2Pattern(qint64 length, int period = 1, int blockSize100k = 9);

// Writes an archive straight to a file, entry by entry, holding at most one chunk of content in
// memory. Entries of any size can be streamed in pieces; a header is written first with a
// placeholder size and patched when the entry ends. Every call returns false once a write failed.
class StreamingArchiveWriter
{
public:
    explicit StreamingArchiveWriter(const QString &path, const Options &options = Options());

    bool isOpen() const { return file.isOpen(); }
    const Options &options() const { return opts; }

    bool addMetadata(const QByteArray &name = "package.json", const QByteArray &json = QByteArray(),
                     const QByteArray &prefix = QByteArray());
    // A whole file, encoded by the options.
    bool addFile(const QByteArray &prefix, const QByteArray &name, const QByteArray &data);

    // A file given in pieces of any size, encoded by the options as they fill a chunk (or an
    // encrypted segment).
    bool beginFile(const QByteArray &prefix, const QByteArray &name);
    bool appendFileData(const QByteArray &data);
    bool endFile();

    // Stored content given as it is: write() appends bytes, skip() leaves a hole of zero bytes
    // (sparse on file systems that support it), and endStored() patches the header's size.
    bool beginStored(const QByteArray &prefix, const QByteArray &name);
    bool write(const QByteArray &bytes);
    bool skip(qint64 count);
    bool endStored();

    qint64 pos() const { return position; }
    // Overwrites bytes already written, e.g. a chunk length known only after its payload.
    bool patch(qint64 offset, const QByteArray &bytes);

    // Writes the end-of-file marker (when asked) and closes the file.
    bool finish(bool withEndMarker = true);

private:
    bool encodePending(bool final);

    Options opts;
    QFile file;
    bool ok = true;
    qint64 position = 0;
    qint64 headerOffset = -1; // of the entry being written
    QByteArray entryName;
    QByteArray entryPrefix;
    QByteArray pending; // file data not yet encoded
};

// A realistic site tree, the same for the same seed: nested folders (wp-content/uploads/2024/...,
// wp-content/plugins/...), text (PHP, CSS, SQL) and binary files of mixed sizes.
struct TreeFile
{
    QByteArray prefix;
    QByteArray name;
    QByteArray data;
};
QVector<TreeFile> siteTree(int fileCount, quint32 seed);

} // namespace testwriter
