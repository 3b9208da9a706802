/*
 * Prepares text for the terminal and writes it to standard output or standard error, flushing
 * after each write so that none lingers in a buffer.
 */
#include "app/consoletext.h"

#include "ui/visibletext.h"

#include <cstdio>

QByteArray consoleText(const QString &text)
{
    return showControlCharacters(text).toLocal8Bit();
}

void printOut(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void printErr(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
