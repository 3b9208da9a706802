/*
 * Joins output paths for messages, and provides the target of a run that only decodes, whose
 * outputs pass their bytes to a DiscardSink and always report success.
 */
#include "archive/output/outputtarget.h"

#include "archive/read/headerfield.h"
#include "archive/run/entryselection.h"

// Joined as text, not cleaned: root "/out", prefix "a/.." and name "b" give "/out/a/../b".
QString shownOutputPath(const QString &root, const QByteArray &prefix, const QByteArray &name)
{
    const bool hasFolder = !prefix.isEmpty() && prefix != ".";
    const QString folder = hasFolder ? root + QLatin1Char('/') + shownBytes(prefix) : root;
    return folder + QLatin1Char('/') + shownBytes(name);
}

namespace {
class DiscardFile : public OutputFile
{
public:
    ByteSink &sink() override { return dropped; }
    bool keep() override { return true; }
    void cutBack() override {}
    void abandon() override {}

private:
    DiscardSink dropped;
};
} // namespace

OutputPlace DiscardTarget::locate(const QByteArray &prefix, const QByteArray &name)
{
    // failed stays false whatever the path, even one that climbs out with "..".
    OutputPlace place;
    place.storedPath = listedPath(prefix, name);
    return place;
}

std::unique_ptr<OutputFile> DiscardTarget::create(OutputPlace &)
{
    return std::make_unique<DiscardFile>();
}
