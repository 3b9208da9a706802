#include "archive/rescue/headerresync.h"

#include "archive/read/headerfield.h"

#include <QVarLengthArray>

#include <algorithm>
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

// Whether one of the eight bytes of word is a control character (below 0x20, or 0x7f). A byte
// below 0x20 borrows in the subtraction and keeps its top bit clear; 0x7f is a zero byte once
// xor-ed.
bool hasControl(quint64 word)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 high = ones * 0x80;
    const quint64 del = word ^ (ones * 0x7f);
    return (((word - ones * 0x20) & ~word) | ((del - ones) & ~del)) & high;
}

// Bytes up to the first zero that are printable ASCII or parts of UTF-8, then only zero bytes.
// @return the length of the text, or -1 when the field does not look written.
int textField(const char *field, int length)
{
    const auto *zero = static_cast<const char *>(std::memchr(field, '\0', length));
    const int end = zero ? int(zero - field) : length;
    int i = 0;
    for (quint64 word; i + 8 <= end; i += 8) {
        std::memcpy(&word, field + i, sizeof word);
        if (hasControl(word))
            return -1;
    }
    for (; i < end; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c == 0x7f)
            return -1;
    }
    return isZero(field + end, length - end) ? end : -1;
}

// The size field as written: decimal digits, then only zero bytes.
bool sizeField(const char *block, qint64 *size)
{
    qint64 value = 0;
    int digits = 0;
    while (digits < SizeLength && block[SizeOffset + digits] >= '0' &&
           block[SizeOffset + digits] <= '9')
        value = value * 10 + (block[SizeOffset + digits++] - '0');
    if (digits == 0 || !isZero(block + SizeOffset + digits, SizeLength - digits))
        return false;
    *size = value;
    return true;
}

// The index in the size field of the first byte that no size field holds anywhere (neither a digit
// nor a zero byte), or -1. Every block whose size field holds that byte fails too, so the scan
// passes over them all: in text, after at most fourteen bytes.
int foreignSizeByte(const char *block)
{
    for (int k = 0; k < SizeLength; ++k) {
        const char c = block[SizeOffset + k];
        if (c != '\0' && (c < '0' || c > '9'))
            return k;
    }
    return -1;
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

// The chains kept at most: past it they are forgotten and found again when met.
constexpr int ChainsKept = 1 << 16;
} // namespace

bool plausibleHeader(const char *block, qint64 *size)
{
    // The cheapest tests first: the scan calls this at every offset.
    qint64 value = 0;
    if (static_cast<unsigned char>(block[NameOffset]) < 0x20 || !sizeField(block, &value))
        return false;
    if (textField(block + NameOffset, NameLength) <= 0 ||
        textField(block + PrefixOffset, PrefixLength) < 0)
        return false;
    if (size)
        *size = value;
    return true;
}

const char *HeaderResync::Window::blockAt(qint64 offset) const
{
    if (offset < base || offset + EntryHeaderLength > base + bytes.size())
        return nullptr;
    return bytes.constData() + (offset - base);
}

HeaderResync::HeaderResync(const QString &path, qint64 archiveSize) : file(path), size(archiveSize)
{
}

bool HeaderResync::openOnce()
{
    // Most walks never search: the file is opened at the first search.
    if (!openTried) {
        openTried = true;
        QByteArray last;
        marked = file.open(QIODevice::ReadOnly) && readAt(size - EntryHeaderLength, last) &&
                 isZero(last.constData(), EntryHeaderLength);
    }
    return file.isOpen();
}

bool HeaderResync::readAt(qint64 offset, QByteArray &block)
{
    if (offset < 0 || offset + EntryHeaderLength > size || !file.seek(offset))
        return false;
    block = file.read(EntryHeaderLength);
    return block.size() == EntryHeaderLength;
}

HeaderResync::Chain HeaderResync::follow(qint64 start, qint64 entrySize, const Window &window)
{
    QVarLengthArray<qint64, 16> onChain{start};
    Chain chain;
    qint64 at = start + EntryHeaderLength + entrySize;
    QByteArray read;
    while (true) {
        const int length = onChain.size();
        if (const auto known = chains.constFind(at); known != chains.cend()) {
            chain = {known->end, known->at, length + known->length};
            break;
        }
        if (at > size) {
            chain = {End::CutOff, at, length};
            break;
        }
        if (at + EntryHeaderLength > size) {
            chain = {End::FileEnd, at, length};
            break;
        }
        const char *block = window.blockAt(at);
        if (!block && readAt(at, read))
            block = read.constData();
        if (!block) {
            chain = {End::NotAHeader, at, length};
            break;
        }
        if (isZero(block, EntryHeaderLength)) {
            chain = {at + EntryHeaderLength == size ? End::Marker : End::InnerMarker, at, length};
            break;
        }
        qint64 next = 0;
        if (!plausibleHeader(block, &next)) {
            chain = {End::NotAHeader, at, length};
            break;
        }
        onChain.append(at);
        at += EntryHeaderLength + next;
    }
    if (chain.length >= 2) {
        if (chains.size() + onChain.size() > ChainsKept)
            chains.clear();
        for (int i = 0; i < onChain.size(); ++i)
            chains.insert(onChain[i], {chain.end, chain.at, chain.length - i});
    }
    return chain;
}

bool HeaderResync::leadsToTheEnd(const Chain &chain) const
{
    switch (chain.end) {
    case End::Marker:
        return true;
    case End::FileEnd:
        return !marked;
    case End::CutOff:
        return !marked && chain.length >= 2;
    case End::InnerMarker:
    case End::NotAHeader:
        break;
    }
    return false;
}

qint64 HeaderResync::endingChainWithin(qint64 from, qint64 to)
{
    // The search moves forward: a later candidate on the same broken chain asks again for the
    // same stretch, or a shorter one.
    const auto known = probes.constFind(to);
    if (known != probes.cend() && known->from <= from && (known->found < 0 || known->found > from))
        return known->found;
    const qint64 found = scan(from + 1, to, false);
    probes.insert(to, {from, found});
    return found;
}

qint64 HeaderResync::scan(qint64 from, qint64 to, bool searching)
{
    to = qMin(to, size - EntryHeaderLength + 1);
    Window window;
    for (window.base = from; window.base < to; window.base += ScanBlock) {
        if (!file.seek(window.base))
            return -1;
        // No more than the file holds: a window of a small archive costs no megabyte.
        window.bytes = file.read(qMin(ScanBlock + EntryHeaderLength - 1, size - window.base));
        const qint64 candidates = std::min<qint64>(
            {ScanBlock, window.bytes.size() - EntryHeaderLength + 1, to - window.base});
        // The one index where the block would be the archive's last: an end-of-file marker there
        // has no digit to be found by, so the skipping stops at it.
        const qint64 markerAt = size - EntryHeaderLength - window.base;
        for (qint64 i = 0; i < candidates; ++i) {
            i = nextWithSizeDigit(window.bytes.constData(), i,
                                  markerAt >= i && markerAt < candidates ? markerAt : candidates);
            if (i == candidates)
                break;
            const qint64 offset = window.base + i;
            const char *block = window.bytes.constData() + i;
            if (i == markerAt && marked)
                return offset;
            if (const int foreign = foreignSizeByte(block); foreign >= 0) {
                i += foreign;
                continue;
            }
            qint64 entrySize = 0;
            // A single header whose content runs past the end leads nowhere: most digits in
            // damaged data or text are ruled out here, before their fields are looked at.
            if (!sizeField(block, &entrySize) || entrySize > size - offset - EntryHeaderLength ||
                !plausibleHeader(block))
                continue;
            const Chain chain = follow(offset, entrySize, window);
            if (leadsToTheEnd(chain))
                return offset;
            if (searching && chain.end == End::NotAHeader && chain.length >= 2 &&
                endingChainWithin(offset, chain.at) < 0)
                return offset;
        }
    }
    return -1;
}

qint64 HeaderResync::findFrom(qint64 from)
{
    if (!openOnce())
        return -1;
    return scan(from, size, true);
}
