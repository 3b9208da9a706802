#include "archive/run/spacecheck.h"

#include "archive/read/backupfile.h"
#include "archive/run/bytesize.h"
#include "archive/run/entryselection.h"
#include "archive/run/extraction.h"
#include "archive/run/sourcecheck.h"

#include <QFile>

#include <limits>

#include <sys/statvfs.h>

namespace {
qint64 freeSpace(const QString &folder)
{
    struct statvfs status = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &status) != 0)
        return -1;
    const quint64 bytes = quint64(status.f_bavail) * quint64(status.f_frsize);
    return qint64(qMin<quint64>(bytes, quint64(std::numeric_limits<qint64>::max())));
}
} // namespace

SpaceCheck checkSpace(const QString &source, const QString &destination,
                      const EntrySelection &selection, const QSet<QByteArray> &chosenPaths,
                      qint64 knownSize)
{
    SpaceCheck check;
    check.folder = destination;
    check.available = freeSpace(destination);
    if (check.available < 0)
        return check;
    if (knownSize >= 0) {
        check.needed = knownSize;
        check.exact = true;
        return check;
    }
    // A stream is read once, by the run: its size is not known before it ends.
    if (readsAsStream(source))
        return check;
    // An archive of its own, nothing connected: what this walk meets is the run's to report.
    BackupFile archive(source, QString());
    if (!archive.open())
        return check;
    // Neither measure exceeds the stored bytes, which are fewer than the archive's: when it fits,
    // the headers need not be read.
    if (archive.size() <= check.available) {
        check.needed = archive.size();
        return check;
    }
    if (!archive.endsWithEndOfFileMarker())
        return check;
    if (archive.size() > 0)
        archive.probeOptions();
    // A copy: the run notes the patterns that matched in its own.
    EntrySelection chooser = selection;
    WalkSettings settings;
    if (chooser.selects())
        settings.selection = &chooser;
    settings.chosenPaths = &chosenPaths;
    qint64 stored = 0;
    listEntryHeaders(archive, settings,
                     [&stored](const EntryHeader &header) { stored += header.size; });
    check.exact = !archive.encrypted() && !archive.options().compressed();
    check.needed = check.exact ? stored : stored / 10 * 9 + stored % 10 * 9 / 10;
    return check;
}

SpaceFigures spaceFigures(const SpaceCheck &space)
{
    SpaceFigures figures{byteSizeText(space.needed), byteSizeText(space.available)};
    if (figures.needed == figures.available)
        figures = {exactByteSizeText(space.needed), exactByteSizeText(space.available)};
    return figures;
}
