#pragma once

#include "archive/read/entryheader.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>

// Whether a block looks like an entry header as written, a stricter test than parsing: a non-empty
// name of printable bytes (or UTF-8) up to its zero byte and only zero bytes after it, a size of
// decimal digits then zero bytes, and a prefix alike (possibly empty).
bool plausibleHeader(const char *block, qint64 *size = nullptr);

// Finds where readable entries begin again after a header that does not parse. A candidate is a
// plausible header whose chain - header, its content, the header that follows, and so on - is
// followed to its end. The chain of a real header leads to the archive's end: the end-of-file
// marker as the last block, or, when the archive has none, the end of the cut-off file. A candidate
// is taken when
//   - its chain leads there (where the file is cut inside content, after two headers in a row); or
//   - its chain meets, after two headers in a row, a block that is no header (further damage,
//     where the walk searches again), and no position between the candidate and that block starts
//     a chain that leads to the end.
// Headers found inside the content of a real entry (an archive stored as a file) and text that
// merely looks like headers make chains that break off; where one hides a header whose chain leads
// to the end, that header is the real one.
// A chain that meets a block of zeros before the last block is never taken: that is the end marker
// of an archive stored inside an entry. In an archive that ends with its marker, a chain that runs
// past the marker or to the file's end is not taken either.
// Reads through a file of its own, so the walk's position and progress are untouched.
class HeaderResync
{
public:
    HeaderResync(const QString &path, qint64 archiveSize);

    // @return the offset of the next confirmed header (or of the end-of-file marker as the last
    // block) at from or after it, or -1 when there is none.
    qint64 findFrom(qint64 from);

private:
    // Where a chain of plausible headers ends.
    enum class End : quint8
    {
        Marker,      // the end-of-file marker as the last block
        FileEnd,     // the end of the file, exactly or inside a header cut off there
        CutOff,      // content that runs past the end of the file
        InnerMarker, // a block of zeros before the last block
        NotAHeader   // a block that is no plausible header
    };
    struct Chain
    {
        End end = End::NotAHeader;
        qint64 at = 0;  // where the chain ends
        int length = 0; // plausible headers on it
    };
    // A stretch of the archive in memory, read once for the candidates it holds.
    struct Window
    {
        qint64 base = 0;
        QByteArray bytes;
        const char *blockAt(qint64 offset) const;
    };
    struct Probe
    {
        qint64 from;  // the candidate the search was made for
        qint64 found; // the first position after it that leads to the end, or -1
    };

    // The first offset in [from, to) that is the end marker or a candidate taken (searching) or
    // a candidate whose chain leads to the end (not searching); -1 when there is none.
    qint64 scan(qint64 from, qint64 to, bool searching);
    // The chain of the plausible header at start, whose size field holds entrySize.
    Chain follow(qint64 start, qint64 entrySize, const Window &window);
    bool leadsToTheEnd(const Chain &chain) const;
    // The first position after from and before to whose chain leads to the end, or -1.
    qint64 endingChainWithin(qint64 from, qint64 to);
    bool readAt(qint64 offset, QByteArray &block);
    // Opens the file and reads its last block, the first time only. @return whether it is open.
    bool openOnce();

    QFile file;
    qint64 size;
    bool openTried = false;
    bool marked = false; // the archive's last block is the end-of-file marker
    // The chains met so far, by position on them, with the headers from there on; only chains of
    // two headers or more are kept (a single one is decided from the block in hand).
    QHash<qint64, Chain> chains;
    QHash<qint64, Probe> probes; // by the position where the chains searched within break off
};
