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

QByteArray entryHeader(const QByteArray &name, const QByteArray &sizeField,
                       const QByteArray &prefix)
{
    QByteArray header;
    header.reserve(HeaderLength);
    header += field(name, 255);
    header += field(sizeField, 14);
    header += QByteArray(12, '\0');
    header += field(prefix, 4096);
    return header;
}

QByteArray entryHeader(const QByteArray &name, qint64 size, const QByteArray &prefix)
{
    return entryHeader(name, QByteArray::number(size), prefix);
}

QByteArray endMarker()
{
    return QByteArray(HeaderLength, '\0');
}

QByteArray zlibStream(const QByteArray &data, int windowBits, int level)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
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
    unsigned int length = unsigned(data.size() + data.size() / 100 + 600);
    QByteArray out(int(length), '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char *>(data.constData()),
                                 unsigned(data.size()), blockSize100k, 0, 0) != BZ_OK)
        qFatal("BZ2_bzBuffToBuffCompress failed");
    out.resize(int(length));
    return out;
}

QByteArray keyFor(const QString &password)
{
    QByteArray key = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).left(16);
    key.append(QByteArray(16, '\0'));
    return key;
}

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
    QByteArray out(plain.size() + 32, '\0');
    int written = 0;
    int last = 0;
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                      reinterpret_cast<const unsigned char *>(plain.constData()), plain.size());
    EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last);
    out.resize(written + last);
    return vector + out;
}

QByteArray chunk(const QByteArray &payload)
{
    char length[4];
    qToBigEndian<quint32>(quint32(payload.size()), length);
    return QByteArray(length, 4) + payload;
}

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

ArchiveWriter &ArchiveWriter::addStored(const QByteArray &prefix, const QByteArray &name,
                                        const QByteArray &storedContent)
{
    data += entryHeader(name, storedContent.size(), prefix);
    data += storedContent;
    return *this;
}

ArchiveWriter &ArchiveWriter::addRaw(const QByteArray &bytes)
{
    data += bytes;
    return *this;
}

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
    return file.write(all) == all.size() && file.flush();
}

QVector<TreeFile> siteTree(int fileCount, quint32 seed)
{
    QRandomGenerator random(seed);
    static const char *const folders[] = {
        "wp-content/uploads/2024/01", "wp-content/uploads/2024/02", "wp-content/uploads/2023/12",
        "wp-content/plugins/contact-form", "wp-content/plugins/contact-form/includes",
        "wp-content/themes/twentyfour", "wp-content/themes/twentyfour/assets/css", ".",
    };
    static const char *const words[] = {"<?php", "echo", "function", "$post", "return", "array(",
                                        "SELECT", "FROM", "wp_posts", "WHERE", "color:", "margin"};
    QVector<TreeFile> files;
    for (int i = 0; i < fileCount; ++i) {
        TreeFile file;
        file.prefix = folders[random.bounded(int(sizeof folders / sizeof *folders))];
        const bool binary = random.bounded(3) == 0;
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
            file.data.truncate(size);
        }
        files.append(file);
    }
    return files;
}

} // namespace testwriter
