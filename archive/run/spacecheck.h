#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

class EntrySelection;

// Whether the folder an extraction writes into has room for what it will write.
struct SpaceCheck
{
    QString folder;        // the folder asked about: the destination
    qint64 needed = 0;     // the bytes the extraction will write, or a floor of them
    bool exact = false;    // needed is the real size, not nine tenths of the stored size
    qint64 available = -1; // the bytes free there for an unprivileged writer; -1: unknown

    bool enough() const { return available < 0 || needed <= available; }
};

// The two figures of a refusal for lack of space, as people read them (byteSizeText); in exact
// bytes when the two would read alike, so that what is missing never reads as nothing.
struct SpaceFigures
{
    QString needed;
    QString available;
};
SpaceFigures spaceFigures(const SpaceCheck &space);

// What extracting the entries of source that selection and chosenPaths choose (empty: all) below
// destination will write, against the space free there (statvfs). knownSize >= 0 is the real size
// of those entries, as a test run counted it; otherwise it is the stored size for a plain archive,
// and nine tenths of it for a compressed or encrypted one: compressed files do not shrink below
// that in practice, so the estimate refuses only a run that cannot fit. Reads the headers alone,
// and only when the archive is larger than the free space: otherwise needed is the archive's size,
// more than either measure. An archive that cannot be read, or does not end with its end-of-file
// marker, needs nothing here (the run says why it fails).
SpaceCheck checkSpace(const QString &source, const QString &destination,
                      const EntrySelection &selection, const QSet<QByteArray> &chosenPaths,
                      qint64 knownSize = -1);
