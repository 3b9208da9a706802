#include "archive/backupfile.h"

#include "archive/entrypolicy.h"
#include "decode/aesdecryptor.h"
#include "decode/contentdecoder.h"
#include "decode/decompression.h"

#include <QtEndian>

namespace {
constexpr int EntriesToTry = 3;
// A first chunk larger than this is not read for the check; its entry is not tried.
constexpr qint64 MaxBufferToTry = 16 * 1024 * 1024;

enum class Attempt
{
    Decrypted,
    Failed,
    NotTried
};

// Decrypts one buffer, and decompresses it for a compressed archive: a wrong password now and then
// leaves a valid padding, but never a valid stream.
Attempt tryBuffer(const QByteArray &buffer, const QString &password, CompressionType type)
{
    QString error;
    const QByteArray plain = decryptData(buffer, password, error);
    if (!error.isEmpty())
        return error.startsWith(QLatin1String("Decryption finalization failed"))
                   ? Attempt::Failed
                   : Attempt::NotTried;
    if (type == CompressionType::None)
        return Attempt::Decrypted;
    decompressData(plain, type, error);
    return error.isEmpty() ? Attempt::Decrypted : Attempt::Failed;
}
} // namespace

PasswordCheck BackupFile::checkPassword()
{
    if (!encrypted() || password().isEmpty())
        return PasswordCheck::Undecided;
    const qint64 position = pos();
    int failures = 0;
    bool decrypted = false;
    if (seek(0)) {
        while (!atEnd() && failures < EntriesToTry && !decrypted) {
            EntryHeader header;
            if (!readEntryHeader(header) || header.endOfArchive)
                break;
            const qint64 contentStart = pos();
            if (header.size > size() - contentStart)
                break;
            if (!isMetadataFile(header.name) && header.size > 0) {
                QByteArray buffer;
                if (compressionType() == CompressionType::None) {
                    buffer = read(qMin(header.size, EncryptedSegmentSize));
                } else {
                    const QByteArray length = read(4);
                    const qint64 payload =
                        length.size() == 4 ? qFromBigEndian<quint32>(length.constData()) : 0;
                    if (payload > 0 && payload <= header.size - 4 && payload <= MaxBufferToTry)
                        buffer = read(payload);
                }
                switch (buffer.isEmpty() ? Attempt::NotTried
                                         : tryBuffer(buffer, password(), compressionType())) {
                case Attempt::Decrypted:
                    decrypted = true;
                    break;
                case Attempt::Failed:
                    ++failures;
                    break;
                case Attempt::NotTried:
                    break;
                }
            }
            if (!seek(contentStart + header.size))
                break;
        }
    }
    seek(position);
    if (decrypted)
        return PasswordCheck::Correct;
    return failures > 0 ? PasswordCheck::Wrong : PasswordCheck::Undecided;
}
