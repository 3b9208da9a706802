/*
 * Builds archives for tests, either as a byte array in memory or streamed into a file. An entry is
 * a fixed-length header followed by its stored content, which may be compressed in length-prefixed
 * chunks, encrypted in segments, or both compressed and encrypted. The in-memory writer encodes
 * content first and so knows its size when it writes the header. The streaming writer puts down a
 * header with size 0, encodes data piece by piece as it arrives, and goes back to fill in the size
 * when the entry ends. Its calls must therefore come in the order begin, append, end, with finish
 * last; a failed file operation makes the later ones fail as well. Separate generators make long
 * compressed patterns and a reproducible set of files.
 */
#include "tests/support/archivewriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <bzlib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstring>
#include <memory>

namespace testwriter {

namespace {
// Longer text is cut without notice, shorter text is padded with zeros. Text of exactly the width
// leaves no zero at the end, so a reader cannot count on one.
QByteArray field(const QByteArray &text, int width)
{
    QByteArray bytes = text.left(width);
    bytes.append(QByteArray(width - bytes.size(), '\0'));
    return bytes;
}

QByteArray compress(const QByteArray &data, Compression compression)
{
    switch (compression) {
    case Compression::Zlib:
        return zlibStream(data, 15);
    case Compression::Gzip:
        return zlibStream(data, 31);
    case Compression::Bzip2:
        return bzip2Stream(data);
    case Compression::None:
        break;
    }
    return data;
}
} // namespace

// The fields lie back to back: name at 0, size at 255, mtime at 269, prefix at 281, 4377 bytes in
// all. Size and mtime are taken as text and not checked, so a caller can store malformed values on
// purpose.
QByteArray entryHeader(const QByteArray &name, const QByteArray &sizeField,
                       const QByteArray &prefix, const QByteArray &mtimeField)
{
    QByteArray header;
    header.reserve(HeaderLength);
    header += field(name, 255);
    header += field(sizeField, 14);
    header += field(mtimeField, 12);
    header += field(prefix, 4096);
    return header;
}

QByteArray entryHeader(const QByteArray &name, qint64 size, const QByteArray &prefix)
{
    return entryHeader(name, QByteArray::number(size), prefix);
}

// The same bytes as a header whose four fields are all empty.
QByteArray endMarker()
{
    return QByteArray(HeaderLength, '\0');
}

QByteArray zlibStream(const QByteArray &data, int windowBits, int level)
{
    z_stream z;
    // Zeroed allocator pointers make zlib use its own malloc and free.
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
    // deflateBound gives the most a single deflate call with Z_FINISH can need, so one call must
    // end the stream and any other result is fatal. It has to be asked after deflateInit2, as the
    // bound depends on the settings chosen there.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate did not finish");
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray bzip2Stream(const QByteArray &data, int blockSize100k)
{
    // bzip2 asks for room for the input plus one per cent plus 600 bytes; 10000 bytes of input get
    // 10700. The call takes length as the capacity and leaves the compressed size in it.
    unsigned int length = unsigned(data.size() + data.size() / 100 + 600);
    QByteArray out(int(length), '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char *>(data.constData()),
                                 unsigned(data.size()), blockSize100k, 0, 0) != BZ_OK)
        qFatal("BZ2_bzBuffToBuffCompress failed");
    out.resize(int(length));
    return out;
}

// AES-256 needs 32 bytes of key. SHA-1 yields 20, of which the first 16 are kept, and zeros fill
// the other 16.
QByteArray keyFor(const QString &password)
{
    QByteArray key = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).left(16);
    key.append(QByteArray(16, '\0'));
    return key;
}

// Returns the IV followed by the ciphertext, so a reader takes the first 16 bytes as the IV. An
// empty iv means a random one, and a given one must have 16 bytes. Padding always adds 1 to 16
// bytes: 670 bytes of plaintext become 672, and 688 with the IV.
QByteArray encryptBuffer(const QByteArray &plain, const QString &password, const QByteArray &iv)
{
    QByteArray vector = iv;
    if (vector.isEmpty()) {
        vector.resize(16);
        RAND_bytes(reinterpret_cast<unsigned char *>(vector.data()), 16);
    }
    const QByteArray key = keyFor(password);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                       reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(vector.constData()));
    // Padding adds at most one block of 16 bytes, so the 32 spare bytes hold it.
    QByteArray out(plain.size() + 32, '\0');
    int written = 0;
    int last = 0;
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                      reinterpret_cast<const unsigned char *>(plain.constData()), plain.size());
    // Writes the last, padded block straight after what the update wrote, so both counts together
    // are the length.
    EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last);
    out.resize(written + last);
    return vector + out;
}

// The length is four bytes, big-endian, and does not count itself. For an encrypted chunk it
// includes the IV: a payload of 688 bytes is announced as 00 00 02 B0.
QByteArray chunk(const QByteArray &payload)
{
    char length[4];
    qToBigEndian<quint32>(quint32(payload.size()), length);
    // The count of 4 is needed because the length usually holds zero bytes, which would end a
    // plain C string.
    return QByteArray(length, 4) + payload;
}

// Without compression the Compression object is left out altogether rather than written as
// disabled. Encrypted follows from whether there is a password.
QByteArray packageJson(const Options &options)
{
    QByteArray type;
    switch (options.compression) {
    case Compression::Zlib:
        type = "zlib";
        break;
    case Compression::Gzip:
        type = "gzip";
        break;
    case Compression::Bzip2:
        type = "bzip2";
        break;
    case Compression::None:
        break;
    }
    QByteArray json = "{\"SiteURL\":\"https://example.test\",\"Encrypted\":";
    json += options.password.isEmpty() ? "false" : "true";
    if (!type.isEmpty())
        json += ",\"Compression\":{\"Enabled\":true,\"Type\":\"" + type + "\"}";
    json += "}";
    return json;
}

// Each chunk or segment is encoded on its own. Segments carry no length, so a reader has to know
// that each but the last holds SegmentPlainLength bytes of plaintext; chunks are preceded by
// theirs. Empty data gives an empty result even with a password, unlike encryptBuffer, which would
// return an IV and padding. chunkSize must be positive or the loop would not advance.
QByteArray encodeContent(const QByteArray &data, const Options &options)
{
    const bool encrypted = !options.password.isEmpty();
    if (options.compression == Compression::None) {
        if (!encrypted)
            return data;
        QByteArray out;
        for (int offset = 0; offset < data.size(); offset += SegmentPlainLength)
            out += encryptBuffer(data.mid(offset, SegmentPlainLength), options.password);
        return out;
    }
    QByteArray out;
    for (int offset = 0; offset < data.size(); offset += options.chunkSize) {
        QByteArray payload = compress(data.mid(offset, options.chunkSize), options.compression);
        if (encrypted)
            payload = encryptBuffer(payload, options.password);
        out += chunk(payload);
    }
    return out;
}

ArchiveWriter::ArchiveWriter(const Options &options) : opts(options) {}

// Only a null json asks for the generated one; an empty array that is not null is stored as an
// empty entry.
ArchiveWriter &ArchiveWriter::addMetadata(const QByteArray &name, const QByteArray &json,
                                          const QByteArray &prefix)
{
    return addStored(prefix, name, json.isNull() ? packageJson(opts) : json);
}

ArchiveWriter &ArchiveWriter::addFile(const QByteArray &prefix, const QByteArray &name,
                                      const QByteArray &content)
{
    return addStored(prefix, name, encodeContent(content, opts));
}

// The content goes in as given, and the size field counts these stored bytes, not what they decode
// to.
ArchiveWriter &ArchiveWriter::addStored(const QByteArray &prefix, const QByteArray &name,
                                        const QByteArray &storedContent)
{
    data += entryHeader(name, QByteArray::number(storedContent.size()), prefix, mtime);
    data += storedContent;
    return *this;
}

// Adds no header, so the bytes can be anything, including broken entries.
ArchiveWriter &ArchiveWriter::addRaw(const QByteArray &bytes)
{
    data += bytes;
    return *this;
}

// The end marker goes into the returned copy only, so entries can still be added afterwards.
QByteArray ArchiveWriter::bytes(bool withEndMarker) const
{
    return withEndMarker ? data + endMarker() : data;
}

bool ArchiveWriter::writeTo(const QString &path, bool withEndMarker) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray all = bytes(withEndMarker);
    // QFile buffers writes, so the flush is what brings a late failure, such as a full disk, into
    // the result.
    return file.write(all) == all.size() && file.flush();
}

// Compresses length bytes in which byte i is the low eight bits of i % period, holding only one
// block of the input in memory. The compressed result is kept whole. A length of 0 gives a valid
// stream of no data. period must be positive. With a period of 251 a block has 4177 periods, or
// 1048427 bytes.
QByteArray deflatePattern(qint64 length, int period, int windowBits)
{
    // One block holds a whole number of periods, so consecutive blocks continue the pattern.
    const int periods = qMax(1, (1 << 20) / period);
    QByteArray block(periods * period, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i % period);

    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
    QByteArray out;
    char buffer[1 << 16];
    qint64 remaining = length;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const qint64 piece = qMin<qint64>(remaining, block.size());
        z.next_in = reinterpret_cast<Bytef *>(block.data());
        z.avail_in = uInt(piece);
        remaining -= piece;
        // Only the block that uses up the input asks deflate to finish; finishing earlier would
        // end the stream too soon.
        const int flush = remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            status = deflate(&z, flush);
            // Z_BUF_ERROR is let through: it only says that no progress was possible, which
            // happens when the call before filled the buffer exactly and nothing was left over.
            if (status == Z_STREAM_ERROR)
                qFatal("deflate failed");
            out.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

// The bzip2 counterpart of deflatePattern, made from the same repeated block, so equal lengths and
// periods decode to the same bytes.
QByteArray bzip2Pattern(qint64 length, int period, int blockSize100k)
{
    const int periods = qMax(1, (1 << 20) / period);
    QByteArray block(periods * period, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i % period);

    bz_stream bz;
    std::memset(&bz, 0, sizeof bz);
    if (BZ2_bzCompressInit(&bz, blockSize100k, 0, 0) != BZ_OK)
        qFatal("BZ2_bzCompressInit failed");
    QByteArray out;
    char buffer[1 << 16];
    qint64 remaining = length;
    int status = BZ_RUN_OK;
    while (status != BZ_STREAM_END) {
        const qint64 piece = qMin<qint64>(remaining, block.size());
        bz.next_in = block.data();
        bz.avail_in = unsigned(piece);
        remaining -= piece;
        // Once BZ_FINISH has been asked for, bzip2 accepts nothing else and no new input until the
        // stream ends, so the inner loop below repeats it without touching next_in.
        const int action = remaining == 0 ? BZ_FINISH : BZ_RUN;
        do {
            bz.next_out = buffer;
            bz.avail_out = sizeof buffer;
            status = BZ2_bzCompress(&bz, action);
            // bzip2 reports errors as negative values; the positive ones tell how far it has got.
            if (status < 0)
                qFatal("BZ2_bzCompress failed");
            out.append(buffer, int(sizeof buffer - bz.avail_out));
        } while (action == BZ_FINISH ? status != BZ_STREAM_END : bz.avail_in > 0);
    }
    BZ2_bzCompressEnd(&bz);
    return out;
}

// A failed open is not reported here but kept in ok, which makes each later write return false.
StreamingArchiveWriter::StreamingArchiveWriter(const QString &path, const Options &options)
    : opts(options), file(path)
{
    ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool StreamingArchiveWriter::addMetadata(const QByteArray &name, const QByteArray &json,
                                         const QByteArray &prefix)
{
    return beginStored(prefix, name) && write(json.isNull() ? packageJson(opts) : json) &&
           endStored();
}

// The size is known before the header is written, so nothing is patched. Must not be called
// between beginFile and endFile: the open entry's size is measured by position and would take in
// these bytes.
bool StreamingArchiveWriter::addFile(const QByteArray &prefix, const QByteArray &name,
                                     const QByteArray &data)
{
    const QByteArray stored = encodeContent(data, opts);
    return write(entryHeader(name, stored.size(), prefix)) && write(stored);
}

// Clearing drops data left from a file that was never ended, which would otherwise start this one.
bool StreamingArchiveWriter::beginFile(const QByteArray &prefix, const QByteArray &name)
{
    pending.clear();
    return beginStored(prefix, name);
}

bool StreamingArchiveWriter::appendFileData(const QByteArray &data)
{
    pending += data;
    return encodePending(false);
}

bool StreamingArchiveWriter::endFile()
{
    return encodePending(true) && endStored();
}

// Encodes what has gathered in pending. With a chunk size of 1000 and 2500 bytes pending, two
// chunks are written and 500 bytes wait; with final they become a last, shorter chunk. Cutting at
// the same places as encodeContent keeps the layout independent of how the data was split into
// appends.
bool StreamingArchiveWriter::encodePending(bool final)
{
    const bool encrypted = !opts.password.isEmpty();
    if (opts.compression == Compression::None && !encrypted) {
        const bool written = write(pending);
        pending.clear();
        return written;
    }
    // Whole pieces only until the end: each chunk or segment is encoded on its own.
    const int pieceLength =
        opts.compression == Compression::None ? SegmentPlainLength : opts.chunkSize;
    int offset = 0;
    while (pending.size() - offset >= pieceLength || (final && offset < pending.size())) {
        const int length = qMin(pieceLength, pending.size() - offset);
        if (!write(encodeContent(pending.mid(offset, length), opts)))
            return false;
        offset += length;
    }
    pending.remove(0, offset);
    // Returns ok rather than true, so an earlier failure is reported even when nothing was due to
    // be written.
    return ok;
}

// Remembers where the header starts and what it holds, because endStored writes it again with the
// real size in place of the 0.
bool StreamingArchiveWriter::beginStored(const QByteArray &prefix, const QByteArray &name)
{
    headerOffset = position;
    entryName = name;
    entryPrefix = prefix;
    return write(entryHeader(name, 0, prefix));
}

bool StreamingArchiveWriter::write(const QByteArray &bytes)
{
    if (!ok)
        return false;
    ok = file.write(bytes) == bytes.size();
    position += bytes.size();
    return ok;
}

// The skipped bytes read as zeros and count towards the size of an open entry, since that is taken
// from position. Data still held in pending is written after the hole, not before it.
bool StreamingArchiveWriter::skip(qint64 count)
{
    if (!ok)
        return false;
    // Growing the file leaves a hole; the next write lands after it.
    position += count;
    ok = file.flush() && file.resize(position) && file.seek(position);
    return ok;
}

bool StreamingArchiveWriter::endStored()
{
    if (headerOffset < 0)
        return false;
    // Everything since the header counts as content: with the header at 0 and position at 4477 the
    // size is 100.
    const qint64 size = position - headerOffset - HeaderLength;
    const bool patched = patch(headerOffset, entryHeader(entryName, size, entryPrefix));
    // Marks that no entry is open, so ending the same entry twice fails instead of patching its
    // header again.
    headerOffset = -1;
    return patched;
}

// Overwrites bytes already written and then returns to the end, where the next write belongs.
// position stays as it is, so the replacement must not reach past it.
bool StreamingArchiveWriter::patch(qint64 offset, const QByteArray &bytes)
{
    if (!ok)
        return false;
    ok = file.seek(offset) && file.write(bytes) == bytes.size() && file.seek(position);
    return ok;
}

// Does not end an open entry: without endFile its header keeps size 0 and its pending data is
// lost. The result of writing the marker is not checked here because write records it in ok.
bool StreamingArchiveWriter::finish(bool withEndMarker)
{
    if (withEndMarker)
        write(endMarker());
    if (ok)
        ok = file.flush();
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

// The same count and seed give the same files. Each draw depends on the ones before it, so adding,
// dropping or reordering a call to random changes the whole tree. The index in each name keeps
// names distinct, even within one folder.
QVector<TreeFile> siteTree(int fileCount, quint32 seed)
{
    QRandomGenerator random(seed);
    static const char *const folders[] = {
        "wp-content/uploads/2024/01",
        "wp-content/uploads/2024/02",
        "wp-content/uploads/2023/12",
        "wp-content/plugins/contact-form",
        "wp-content/plugins/contact-form/includes",
        "wp-content/themes/twentyfour",
        "wp-content/themes/twentyfour/assets/css",
        ".",
    };
    static const char *const words[] = {"<?php",  "echo", "function", "$post", "return", "array(",
                                        "SELECT", "FROM", "wp_posts", "WHERE", "color:", "margin"};
    QVector<TreeFile> files;
    for (int i = 0; i < fileCount; ++i) {
        TreeFile file;
        file.prefix = folders[random.bounded(int(sizeof folders / sizeof *folders))];
        const bool binary = random.bounded(3) == 0;
        // About one file in eight has 200000 to 1199999 bytes; the others have 0 to 19999, so an
        // empty file can occur.
        const int size = random.bounded(8) == 0 ? int(random.bounded(200000, 1200000))
                                                : int(random.bounded(0, 20000));
        if (binary) {
            file.name = "image-" + QByteArray::number(i) + ".jpg";
            file.data.resize(size);
            for (int b = 0; b + 4 <= size; b += 4) {
                const quint32 value = random.generate();
                std::memcpy(file.data.data() + b, &value, 4);
            }
        } else {
            file.name = "file-" + QByteArray::number(i) + (i % 2 ? ".php" : ".css");
            while (file.data.size() < size) {
                file.data += words[random.bounded(int(sizeof words / sizeof *words))];
                file.data += random.bounded(6) == 0 ? '\n' : ' ';
            }
            // Whole words are added until the size is reached or passed, so the last one may have
            // to be cut to meet it.
            file.data.truncate(size);
        }
        files.append(file);
    }
    return files;
}

} // namespace testwriter
