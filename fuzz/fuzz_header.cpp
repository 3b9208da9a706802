// The header field rule and readEntryHeader on any block of bytes.
#include "archive/read/backupfile.h"
#include "archive/read/headerfield.h"
#include "fuzz/fuzzsupport.h"

#include <QFile>

using fuzzsupport::violated;

namespace {
// Just these six characters count, so a no-break space at an end of a field passes the check.
bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// violated() aborts the process, so a returned text has passed both checks and can serve as the
// expected value below.
QString checkedField(const QByteArray &block, int offset, int length)
{
    QString text = headerField(block, offset, length);
    if (text.contains(QChar(0)))
        violated("a header field kept a zero byte", text);
    if (!text.isEmpty() && (isAsciiSpace(text.front()) || isAsciiSpace(text.back())))
        violated("a header field kept white space at an end", text);
    return text;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The cap of 1048576 bytes keeps the size within an int.
    const QByteArray input(reinterpret_cast<const char *>(data), int(qMin<size_t>(size, 1 << 20)));
    QByteArray block = input.left(EntryHeaderLength);
    // Fields are read at fixed offsets, so a short input is filled up with zeros; a longer one is
    // cut above and gets nothing appended.
    block.append(QByteArray(EntryHeaderLength - block.size(), '\0'));

    const QString name = checkedField(block, NameOffset, NameLength);
    const QString sizeText = checkedField(block, SizeOffset, SizeLength);
    const QString prefix = checkedField(block, PrefixOffset, PrefixLength);
    qint64 entrySize = -1;
    const bool sizeValid = parseEntrySize(sizeText, entrySize);
    if (sizeValid) {
        bool ok = false;
        // The upper bound is the largest number of fourteen decimal digits. The text is converted
        // a second time by Qt, so an accepted size must also agree with an independent reading.
        if (entrySize < 0 || entrySize > 99999999999999LL ||
            sizeText.trimmed().toLongLong(&ok, 10) != entrySize || !ok)
            violated("an accepted size is out of range", sizeText);
    }

    // The same bytes read from a file, exactly as given (possibly short, possibly longer).
    const QString path = fuzzsupport::scratchFolder() + QStringLiteral("/header.bin");
    {
        // The inner scope closes the file, which flushes the buffered bytes before BackupFile
        // reads the same path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            violated("cannot write the input");
    }
    BackupFile archive(path, QString());
    if (!archive.open())
        violated("cannot open the input");
    EntryHeader header;
    const bool read = archive.readEntryHeader(header);
    // The file holds the unpadded input, so here the header must be refused even if the padded
    // block gave a valid size.
    if (input.size() < EntryHeaderLength) {
        if (read)
            violated("a short block was accepted as a header");
        return 0;
    }
    if (archive.pos() != EntryHeaderLength)
        violated("readEntryHeader did not stop after the header");
    // This case returns early, because the next check treats endOfArchive as a violation.
    if (block == QByteArray(EntryHeaderLength, '\0')) {
        if (!read || !header.endOfArchive)
            violated("the end-of-file marker was not recognised");
        return 0;
    }
    // For a full block that is not all zeros, the size field alone decides: an odd name or prefix
    // must not make the read fail.
    if (read != sizeValid || header.endOfArchive)
        violated("readEntryHeader disagrees with the field rule", sizeText);
    if (read && (header.name != name || header.prefix != prefix || header.size != entrySize))
        violated("readEntryHeader filled the record differently");
    return 0;
}
