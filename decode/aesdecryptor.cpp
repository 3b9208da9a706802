/*
 * Turns an IV followed by AES-256-CBC ciphertext back into plaintext, either in pieces or as a
 * whole array. The streaming path gathers the IV first, creates the cipher context once it is
 * complete, and passes plaintext to the sink as it appears; finish() must follow the last piece,
 * since only it checks the padding. A state other than Ok is final, and later calls just return
 * it. The block-wise path keeps no state and ignores padding.
 */
#include "decode/aesdecryptor.h"

#include <QCryptographicHash>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace {
constexpr int InputStep = 65536;
}

const char FinalizationFailed[] = "Decryption finalization failed (wrong password?)";
const char FinalizationFailedDamaged[] = "Decryption finalization failed (damaged data)";

QString failureTextAfterVerifiedPassword(const QString &error)
{
    // Replaces the text wherever it occurs, so a prefix in front of it survives.
    QString text = error;
    return text.replace(QLatin1String(FinalizationFailed),
                        QLatin1String(FinalizationFailedDamaged));
}

AesKey::AesKey(const QString &password)
{
    const QByteArray digest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1);
    std::memcpy(bytes.data(), digest.constData(), AesIvLength);
}

AesKey::~AesKey()
{
    // Unlike a plain memset before destruction, this call is not optimised away.
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

struct AesDecryptor::Context
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

// The key is copied, so the caller's may be destroyed while decoding goes on.
AesDecryptor::AesDecryptor(const AesKey &cipherKey) : key(cipherKey) {}

AesDecryptor::~AesDecryptor() = default;

StreamDecoder::Status AesDecryptor::feed(const char *data, qint64 size, ByteSink &out)
{
    if (state != Status::Ok || size <= 0)
        return state;
    received += size;
    if (!context) {
        // The IV may arrive split: pieces of 10 and 20 bytes give it 10, then 6, and the other 14
        // are ciphertext.
        const qint64 take = qMin<qint64>(AesIvLength - iv.size(), size);
        iv.append(data, int(take));
        data += take;
        size -= take;
        if (iv.size() < AesIvLength)
            return state;
        context = std::make_unique<Context>();
        if (!context->ctx)
            return state = fail(Failure::Setup, QStringLiteral("Failed to create cipher context"));
        if (EVP_DecryptInit_ex(context->ctx, EVP_aes_256_cbc(), nullptr, key.data(),
                               reinterpret_cast<const unsigned char *>(iv.constData())) != 1)
            return state = fail(Failure::Setup, QStringLiteral("Failed to initialize decryption"));
    }
    // One update can return up to a block more than its input, because bytes held from earlier
    // calls may come out too.
    unsigned char buffer[InputStep + AesIvLength];
    while (size > 0) {
        const int step = int(qMin<qint64>(size, InputStep));
        int written = 0;
        if (EVP_DecryptUpdate(context->ctx, buffer, &written,
                              reinterpret_cast<const unsigned char *>(data), step) != 1)
            return state = fail(Failure::Setup, QStringLiteral("Decryption update failed"));
        data += step;
        size -= step;
        // This plaintext leaves before the padding is checked, so a later failure in finish() does
        // not take it back.
        if (written > 0 && !out.write(reinterpret_cast<const char *>(buffer), written))
            return state = Status::Stopped;
    }
    return state;
}

StreamDecoder::Status AesDecryptor::finish(ByteSink &out)
{
    if (state != Status::Ok)
        return state;
    if (received == 0)
        return state = fail(Failure::BadInput, QStringLiteral("Empty encrypted data"));
    // An input of exactly 16 bytes passes here, but with no ciphertext block the final step below
    // fails as BadPadding.
    if (received < AesIvLength || !context)
        return state =
                   fail(Failure::BadInput, QStringLiteral("Encrypted data too short (missing IV)"));
    unsigned char buffer[2 * AesIvLength];
    int written = 0;
    if (EVP_DecryptFinal_ex(context->ctx, buffer, &written) != 1)
        return state = fail(Failure::BadPadding, QString::fromLatin1(FinalizationFailed));
    if (written > 0 && !out.write(reinterpret_cast<const char *>(buffer), written))
        return state = Status::Stopped;
    return state = Status::Done;
}

QByteArray decryptData(const QByteArray &data, const QString &password, QString &error)
{
    error.clear();
    if (data.isEmpty()) {
        error = QStringLiteral("Empty encrypted data");
        return {};
    }
    if (password.isEmpty()) {
        error = QStringLiteral("Empty password");
        return {};
    }
    if (data.size() < AesIvLength) {
        error = QStringLiteral("Encrypted data too short (missing IV)");
        return {};
    }
    // The temporary key is wiped at the end of this statement; the decryptor wipes its own copy
    // when it is destroyed.
    AesDecryptor decryptor{AesKey(password)};
    return decodeWhole(decryptor, data, error);
}

QByteArray decryptBlocks(const AesKey &key, const QByteArray &iv, const QByteArray &blocks)
{
    if (iv.size() != AesIvLength || blocks.isEmpty() || blocks.size() % AesIvLength != 0)
        return QByteArray();
    const std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> context(EVP_CIPHER_CTX_new(),
                                                                              EVP_CIPHER_CTX_free);
    QByteArray plain(blocks.size(), Qt::Uninitialized);
    int length = 0;
    // Padding is turned off before the update; otherwise the last block would be held back, and 32
    // bytes in would yield 16. The length check keeps uninitialised bytes of plain from being
    // returned.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(),
                           reinterpret_cast<const unsigned char *>(iv.constData())) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plain.data()), &length,
                          reinterpret_cast<const unsigned char *>(blocks.constData()),
                          blocks.size()) != 1 ||
        length != blocks.size())
        return QByteArray();
    return plain;
}
