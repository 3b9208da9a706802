/*
 * Decodes one encrypted content held whole in memory: encryptedContentPlan makes the plan, and
 * decodeContent carries it out.
 */
#include "decode/decryption.h"

#include "decode/contentdecoder.h"

QByteArray decodeEncryptedContent(const QByteArray &content, bool decompress,
                                  const QString &entryName, const QString &password,
                                  CompressionType type, QString &error)
{
    return decodeContent(encryptedContentPlan(decompress, entryName, password, type), content,
                         error);
}
