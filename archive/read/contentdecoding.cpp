/*
 * Each entry point builds a decode plan from its arguments and hands it with the content to
 * decodeContent, whose result and error reach the caller unchanged; the two differ only in the
 * password the encrypted plan takes.
 */
#include "archive/read/contentdecoding.h"

#include "archive/run/entrypolicy.h"
#include "decode/contentdecoder.h"

QByteArray decodeCompressedContent(const QByteArray &content, bool decompress,
                                   const QString &entryName, CompressionType type, QString &error)
{
    return decodeContent(compressedContentPlan(decompress, entryName, type), content, error);
}

QByteArray decodeEncryptedContent(const QByteArray &content, bool decompress,
                                  const QString &entryName, const QString &password,
                                  CompressionType type, QString &error)
{
    return decodeContent(encryptedContentPlan(decompress, entryName, password, type), content,
                         error);
}
