/*
 * Cuts text out of a fixed-width header block and parses a size from text, keeping no state
 * between calls.
 */
#include "archive/headerfield.h"

namespace {
bool isAsciiSpace(char c)
{
    // Spelled out because isspace() depends on the locale and is undefined for negative chars,
    // which UTF-8 bytes can be.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

QString headerField(const QByteArray &block, int offset, int length)
{
    const char *field = block.constData() + offset;
    int end = 0;
    while (end < length && field[end] != '\0')
        ++end;
    int begin = 0;
    while (begin < end && isAsciiSpace(field[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(field[end - 1]))
        --end;
    return QString::fromUtf8(field + begin, end - begin);
}

bool parseEntrySize(const QString &field, qint64 &size)
{
    bool ok = false;
    const qint64 value = field.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 0)
        return false;
    // Written only on success: a refused field leaves the caller's value untouched.
    size = value;
    return true;
}
