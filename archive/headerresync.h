#pragma once

#include "archive/entryheader.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>

// Whether a block looks like an entry header as written, a stricter test than parsing: a non-empty
// name of printable bytes (or UTF-8) up to its zero byte and only zero bytes after it, a size of
// decimal digits then zero bytes, and a prefix alike (possibly empty).
bool plausibleHeader(const char *block, qint64 *size = nullptr);

// Finds where readable entries begin again after a header that does not parse. A candidate is a
// plausible header whose chain - header, its content, the header that follows, and so on - is
// followed to its end. It is taken only when
//   - at least one further plausible header follows it in the chain, or the chain meets the
//     archive's end (the end-of-file marker as the last block, the end of a cut-off file) straight
//     away; and
//   - the chain never meets a block of zeros before the archive's last block: that is the end
//     marker of an archive stored inside an entry, and a chain that ends there lies inside that
//     entry's content; and
//   - the chain never reaches a position already on the chain of a refused candidate.
// A chain that meets a block that is no plausible header after two in a row ends at further damage
// and is taken: the walk resynchronises there again.
// Reads through a file of its own, so the walk's position and progress are untouched.
class HeaderResync
{
public:
    HeaderResync(const QString &path, qint64 archiveSize);

    // @return the offset of the next confirmed header (or of the end-of-file marker as the last
    // block) at from or after it, or -1 when there is none.
    qint64 findFrom(qint64 from);

private:
    enum class Chain
    {
        Taken,
        Refused
    };
    Chain follow(qint64 start, QVector<qint64> &visited);
    bool readAt(qint64 offset, QByteArray &block);

    QFile file;
    qint64 size;
    QSet<qint64> refused; // offsets on the chains of refused candidates
};
