#pragma once

#include "decode/streamdecoder.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

// Length of the IV in front of every encrypted buffer; also the number of digest bytes in the key.
constexpr int AesIvLength = 16;

// The 32-byte AES-256 key of a password: the first 16 bytes of the SHA-1 of its UTF-8 bytes, then
// 16 zero bytes.
class AesKey
{
public:
    explicit AesKey(const QString &password);
    ~AesKey();
    AesKey(const AesKey &other) = default;
    AesKey &operator=(const AesKey &other) = default;

    const unsigned char *data() const { return bytes.data(); }

private:
    std::array<unsigned char, 32> bytes{};
};

// Decrypts one encrypted buffer (16-byte IV, then AES-256-CBC ciphertext with PKCS#7 padding)
// given in pieces. The padding is checked by finish().
class AesDecryptor : public StreamDecoder
{
public:
    explicit AesDecryptor(const AesKey &key);
    ~AesDecryptor() override;

    Status feed(const char *data, qint64 size, ByteSink &out) override;
    Status finish(ByteSink &out) override;

private:
    struct Context;

    AesKey key;
    std::unique_ptr<Context> context;
    QByteArray iv;
    qint64 received = 0;
    Status state = Status::Ok;
};

// The failure text of a buffer whose padding does not check out: as a rule a wrong password.
extern const char FinalizationFailed[];
// The same failure once the password has been verified on other buffers: damaged data.
extern const char FinalizationFailedDamaged[];

// The text to report for a failed buffer when the password was verified: a bad padding is then
// damage, and its message (also inside a chunk's "Chunk decryption failed: ") says so; any other
// text is returned unchanged.
QString failureTextAfterVerifiedPassword(const QString &error);

// Whole AES blocks decrypted in CBC mode after iv, no padding looked at: the first block of a
// buffer (its IV in front), or its last one (the block before it as iv). @return the plaintext, as
// long as blocks; empty when blocks is not whole blocks or iv not 16 bytes.
QByteArray decryptBlocks(const AesKey &key, const QByteArray &iv, const QByteArray &blocks);

// One encrypted buffer. @return the plaintext; on failure an empty array and the reason.
QByteArray decryptData(const QByteArray &data, const QString &password, QString &error);
