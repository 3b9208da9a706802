#include "archive/headerresync.h"

#include "archive/headerfield.h"

#include <cstring>

namespace {
constexpr qint64 ScanBlock = 1 << 20;

// Damaged data rarely has a long run of zeros: the compare fails within its first bytes there,
// and runs at memory speed over the zero tail of a real header's prefix field.
bool isZero(const char *data, int length)
{
    static const char zeros[EntryHeaderLength] = {};
    return std::memcmp(data, zeros, length) == 0;
}

// Bytes up to the first zero that are printable ASCII or parts of UTF-8, then only zero bytes.
// @return the length of the text, or -1 when the field does not look written.
int textField(const char *field, int length)
{
    const auto *zero = static_cast<const char *>(std::memchr(field, '\0', length));
    const int end = zero ? int(zero - field) : length;
    for (int i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c == 0x7f)
            return -1;
    }
    return isZero(field + end, length - end) ? end : -1;
}

// Whether one of the eight bytes of word is a decimal digit: a digit is a byte below 10 once
// xor-ed with '0', which the borrow of the subtraction below marks in the byte's top bit.
bool hasDigit(quint64 word)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    const quint64 x = word ^ (ones * '0');
    return ((x - ones * 10) & ~x & (ones * 0x80)) != 0;
}

// The first index from from to to (excluded) whose block has a digit where the size field starts,
// or to. Any other block fails plausibleHeader at its first test; a damaged stretch seldom has
// one in eight, so the scan passes over most of it a word at a time.
qint64 nextWithSizeDigit(const char *window, qint64 from, qint64 to)
{
    qint64 i = from;
    for (quint64 word; i + 8 <= to; i += 8) {
        std::memcpy(&word, window + i + SizeOffset, sizeof word);
        if (hasDigit(word))
            break;
    }
    for (; i < to; ++i)
        if (window[i + SizeOffset] >= '0' && window[i + SizeOffset] <= '9')
            return i;
    return to;
}
} // namespace

bool plausibleHeader(const char *block, qint64 *size)
{
    // The cheapest tests first: the scan calls this at every offset.
    const char first = block[SizeOffset];
    if (first < '0' || first > '9' || static_cast<unsigned char>(block[NameOffset]) < 0x20)
        return false;
    if (textField(block + NameOffset, NameLength) <= 0)
        return false;
    qint64 value = 0;
    int digits = 0;
    while (digits < SizeLength && block[SizeOffset + digits] >= '0' &&
           block[SizeOffset + digits] <= '9')
        value = value * 10 + (block[SizeOffset + digits++] - '0');
    if (!isZero(block + SizeOffset + digits, SizeLength - digits))
        return false;
    if (textField(block + PrefixOffset, PrefixLength) < 0)
        return false;
    if (size)
        *size = value;
    return true;
}

HeaderResync::HeaderResync(const QString &path, qint64 archiveSize) : file(path), size(archiveSize)
{
    file.open(QIODevice::ReadOnly);
}

bool HeaderResync::readAt(qint64 offset, QByteArray &block)
{
    if (offset < 0 || offset + EntryHeaderLength > size || !file.seek(offset))
        return false;
    block = file.read(EntryHeaderLength);
    return block.size() == EntryHeaderLength;
}

HeaderResync::Chain HeaderResync::follow(qint64 start, QVector<qint64> &visited)
{
    qint64 at = start;
    int inRow = 0; // plausible headers met so far on the chain
    QByteArray block;
    while (true) {
        if (refused.contains(at))
            return Chain::Refused;
        // The chain meets the end of the file: exactly (cut at an entry's end), or inside a header
        // cut off there.
        if (at <= size && at + EntryHeaderLength > size)
            return Chain::Taken;
        // The content of the last header reaches past the end: cut off inside it.
        if (at > size)
            return inRow >= 2 ? Chain::Taken : Chain::Refused;
        visited.append(at);
        if (!readAt(at, block))
            return Chain::Refused;
        if (isZero(block.constData(), EntryHeaderLength))
            // The end-of-file marker as the last block; anywhere else it ends an archive stored
            // inside an entry.
            return at + EntryHeaderLength == size ? Chain::Taken : Chain::Refused;
        qint64 entrySize = 0;
        if (!plausibleHeader(block.constData(), &entrySize))
            return inRow >= 2 ? Chain::Taken : Chain::Refused;
        ++inRow;
        at += EntryHeaderLength + entrySize;
    }
}

qint64 HeaderResync::findFrom(qint64 from)
{
    if (!file.isOpen())
        return -1;
    QByteArray window;
    for (qint64 base = from; base + EntryHeaderLength <= size; base += ScanBlock) {
        if (!file.seek(base))
            return -1;
        // No more than the file holds: a window of a small archive costs no megabyte.
        window = file.read(qMin(ScanBlock + EntryHeaderLength - 1, size - base));
        const qint64 candidates = qMin<qint64>(ScanBlock, window.size() - EntryHeaderLength + 1);
        // The one index where the block would be the archive's last: an end-of-file marker there
        // has no digit to be found by, so the skipping stops at it.
        const qint64 markerAt = size - EntryHeaderLength - base;
        for (qint64 i = 0; i < candidates; ++i) {
            i = nextWithSizeDigit(window.constData(), i,
                                  markerAt >= i && markerAt < candidates ? markerAt : candidates);
            if (i == candidates)
                break;
            const qint64 offset = base + i;
            const char *block = window.constData() + i;
            if (i == markerAt && isZero(block, EntryHeaderLength))
                return offset;
            if (!plausibleHeader(block))
                continue;
            QVector<qint64> visited;
            if (follow(offset, visited) == Chain::Taken)
                return offset;
            for (qint64 v : visited)
                refused.insert(v);
        }
    }
    return -1;
}
