/*
 * Stands in for a real output target: decoded bytes are counted and dropped. Each entry entered
 * gets a slot that starts at -1, the output created next holds a reference to that slot, and
 * keeping the output stores its byte total there. An entry that is refused or fails to decode
 * therefore stays at -1.
 */
#include "archive/output/countingtarget.h"

#include "archive/read/backupfile.h"
#include "archive/run/entryselection.h"

namespace {
class CountingFile : public OutputFile
{
public:
    explicit CountingFile(std::atomic<qint64> &decodedCount) : decoded(decodedCount) {}

    ByteSink &sink() override { return counter; }
    // Kept only when decoded whole: a content that failed keeps its count unknown.
    bool keep() override
    {
        decoded.store(counter.total);
        return true;
    }
    void cutBack() override {}
    void abandon() override {}

private:
    DiscardSink counter;
    std::atomic<qint64> &decoded;
};
} // namespace

CountingTarget::CountingTarget(const QString &rootPath, bool checkPlaces)
    : places(rootPath), checksPlaces(checkPlaces)
{
}

void CountingTarget::enter(const EntryHeader &header)
{
    counts.emplace_back();
    counts.back().entry.storedPath = BackupFile::storedPathOf(header);
    counts.back().entry.stored = header.size;
    entered = true;
}

OutputPlace CountingTarget::locate(const QByteArray &prefix, const QByteArray &name)
{
    if (checksPlaces)
        return places.locate(prefix, name);
    OutputPlace place;
    place.storedPath = listedPath(prefix, name);
    return place;
}

std::unique_ptr<OutputFile> CountingTarget::create(OutputPlace &place)
{
    // An output of an entry never entered is still counted, without its header.
    if (!entered)
        counts.emplace_back();
    // Cleared before the place is checked, so that a refused entry uses up its slot and an output
    // created without enter gets a new one.
    entered = false;
    if (checksPlaces && !places.create(place))
        return nullptr;
    return std::make_unique<CountingFile>(counts.back().decoded);
}

bool CountingTarget::makeFolder(OutputPlace &place)
{
    return checksPlaces ? places.makeFolder(place) : OutputTarget::makeFolder(place);
}

QVector<EntrySize> CountingTarget::sizes() const
{
    QVector<EntrySize> result;
    result.reserve(int(counts.size()));
    for (const Count &count : counts) {
        EntrySize entry = count.entry;
        // With three entries of which the second failed to decode, the sizes may read 10, -1, 30:
        // a failed entry keeps its position.
        entry.size = count.decoded.load();
        result.append(entry);
    }
    return result;
}
