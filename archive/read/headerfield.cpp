/*
 * Cuts text fields out of a header block at fixed offsets and turns them into checked values. Each
 * field goes through rawHeaderField; parseEntryHeader then fails on a bad size, while a bad time
 * merely becomes -1. shownBytes stands apart from the parsing: it renders raw bytes for messages,
 * with validSequenceLength telling text from bytes to escape.
 */
#include "archive/read/headerfield.h"

namespace {
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isContinuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

// Length of the valid UTF-8 sequence at data[0], or 0 when it is none (stray or missing
// continuation bytes, overlong forms, surrogates, code points past U+10FFFF).
int validSequenceLength(const unsigned char *data, int available)
{
    const unsigned char lead = data[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // The second byte alone rules out the bad forms: ED A0 80 would be the surrogate U+D800
        // and is refused because a0 is above 9f.
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (available < length || data[1] < low || data[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (!isContinuation(data[i]))
            return 0;
    return length;
}
} // namespace

QByteArray rawHeaderField(const QByteArray &block, int offset, int length)
{
    // The caller makes sure that the block reaches offset + length, as parseEntryHeader does by
    // its size test.
    const char *field = block.constData() + offset;
    int end = 0;
    // A field filled to its last byte has no zero byte, so length ends the scan too.
    while (end < length && field[end] != '\0')
        ++end;
    int begin = 0;
    while (begin < end && isAsciiSpace(field[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(field[end - 1]))
        --end;
    return QByteArray(field + begin, end - begin);
}

QString headerField(const QByteArray &block, int offset, int length)
{
    return QString::fromUtf8(rawHeaderField(block, offset, length));
}

QString shownBytes(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int size = bytes.size();
    QString shown;
    int runStart = 0; // start of the valid run not yet decoded
    int at = 0;
    while (at < size) {
        const int length = validSequenceLength(data + at, size - at);
        if (length > 0) {
            at += length;
            continue;
        }
        shown += QString::fromUtf8(bytes.constData() + runStart, at - runStart);
        shown += QStringLiteral("\\x%1").arg(data[at], 2, 16, QLatin1Char('0'));
        // Just the one byte is stepped over, so the rest of a broken sequence is judged anew: E2
        // 82 41 gives \xe2, \x82 and then A.
        runStart = ++at;
    }
    // An escaped byte leaves runStart at 1 or more, so 0 means that the whole array was valid.
    if (runStart == 0)
        return QString::fromUtf8(bytes);
    shown += QString::fromUtf8(bytes.constData() + runStart, size - runStart);
    return shown;
}

bool parseEntrySize(const QString &field, qint64 &size)
{
    bool ok = false;
    // Text that is empty, not a number or too large for 64 bits clears ok, and size is then left
    // as it was.
    const qint64 value = field.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 0)
        return false;
    size = value;
    return true;
}

qint64 parseEntryMtime(const QByteArray &field)
{
    constexpr qint64 Year2200 = 7258118400;
    if (field.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0'); // at most 12 digits: no overflow
    }
    return value > 0 && value < Year2200 ? value : -1;
}

bool parseEntryHeader(const QByteArray &block, EntryHeader &header)
{
    if (block.size() < EntryHeaderLength)
        return false;
    static const QByteArray endOfFileMarker(EntryHeaderLength, '\0');
    if (block == endOfFileMarker) { // a compare that stops at the first byte of a real header
        header.endOfArchive = true;
        return true;
    }
    // Cleared so that a header object which held the marker before can be filled again.
    header.endOfArchive = false;
    header.rawName = rawHeaderField(block, NameOffset, NameLength);
    header.name = QString::fromUtf8(header.rawName);
    qint64 size = 0;
    // On failure the name is filled already, while size, time and prefix keep their old values.
    if (!parseEntrySize(headerField(block, SizeOffset, SizeLength), size))
        return false;
    header.size = size;
    header.mtime = parseEntryMtime(rawHeaderField(block, MtimeOffset, MtimeLength));
    header.rawPrefix = rawHeaderField(block, PrefixOffset, PrefixLength);
    header.prefix = QString::fromUtf8(header.rawPrefix);
    return true;
}
