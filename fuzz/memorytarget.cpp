#include "fuzz/memorytarget.h"

#include "archive/output/outputpath.h"
#include "archive/read/headerfield.h"
#include "archive/run/entryselection.h"
#include "fuzz/fuzzsupport.h"

#include <QDir>

#include <climits>
#include <optional>

using fuzzsupport::violated;

namespace {
const quint64 EmptyContent = fuzzsupport::fingerprint(QByteArray());

// Counts and fingerprints what is written; past the cap every write fails, remembered and not
// raised, as a FileSink remembers the write that failed.
class CappedSink : public ByteSink
{
public:
    explicit CappedSink(qint64 cap) : print(cap) {}
    bool write(const char *data, qint64 size) override
    {
        if (!failed && !print.write(data, size))
            failed = true;
        return true;
    }

    fuzzsupport::FingerprintSink print;
    bool failed = false;
};

void setFailure(OutputPlace &place, CreateCause cause)
{
    place.failed = true;
    place.cause = cause;
}

bool within(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The place against an independent cleaning of the joined path, each byte taken as one character.
void expectWithinRoot(const QString &cleanRoot, const QByteArray &prefix, const QByteArray &name,
                      const OutputPlace &place)
{
    const bool hasFolder = !prefix.isEmpty() && prefix != ".";
    const QString folder =
        hasFolder ? cleanRoot + QLatin1Char('/') + QString::fromLatin1(prefix) : cleanRoot;
    const QString result = QDir::cleanPath(folder + QLatin1Char('/') + QString::fromLatin1(name));
    const bool inside = within(QDir::cleanPath(folder), cleanRoot) && within(result, cleanRoot);
    const bool refused = place.failed && place.cause == CreateCause::Outside;
    if (refused == inside)
        violated(refused ? "a place inside the output folder was refused"
                         : "a place outside the output folder was accepted",
                 result);
    if (refused)
        return;
    QString placed = cleanRoot;
    for (const QByteArray &component : place.components) {
        if (component.isEmpty() || component == "." || component == ".." || component.contains('/'))
            violated("a place has a component that is not one name", place.shownPath);
        placed += QLatin1Char('/') + QString::fromLatin1(component);
    }
    if (placed != result)
        violated("a place is not its cleaned path below the output folder", placed);
}
} // namespace

class MemoryFile : public OutputFile
{
public:
    MemoryFile(MemoryTarget &owner, const QByteArray &filePath, quint64 fileId, qint64 cap)
        : target(owner), path(filePath), id(fileId), written(cap)
    {
    }

    ByteSink &sink() override { return written; }
    bool keep() override
    {
        if (written.failed) {
            target.remove(path, id);
            return false;
        }
        target.store(path, id, written.print.hash());
        return true;
    }
    void cutBack() override { target.store(path, id, EmptyContent); }
    void abandon() override { target.store(path, id, UnknownContent); }
    void discard() override { target.remove(path, id); }

private:
    MemoryTarget &target;
    const QByteArray path;
    const quint64 id;
    CappedSink written;
};

namespace {
// Opens (or with make, makes) the first count folders of components, as DirectoryTarget's
// openFolder does component by component. @return the cause when one cannot be had.
template <typename Nodes>
std::optional<CreateCause> reachFolder(Nodes &nodes, const QByteArrayList &components, int count,
                                       bool make)
{
    QByteArray path;
    for (int i = 0; i < count; ++i) {
        const QByteArray &component = components[i];
        if (component.size() > NAME_MAX)
            return CreateCause::NameTooLong;
        path = i == 0 ? component : path + '/' + component;
        const auto found = nodes.find(path);
        if (found == nodes.end()) {
            if (!make)
                return CreateCause::NoSuchFolder;
            nodes[path].folder = true;
        } else if (!found->folder) {
            return CreateCause::FileInTheWay;
        }
    }
    return std::nullopt;
}
} // namespace

namespace {
// The root as the run cleans it and as the check cleans it. A fuzz target makes a target for every
// walk of every input, always on the same root: cleaning it afresh each time was a few per cent of
// the target's time.
struct CleanedRoot
{
    QString path;
    QByteArrayList parts;
    QString clean;
};

// A relative root depends on the current folder, so only an absolute one is remembered.
CleanedRoot cleanedRoot(const QString &rootPath)
{
    static CleanedRoot last;
    if (QDir::isAbsolutePath(rootPath) && last.path == rootPath)
        return last;
    CleanedRoot cleaned = {rootPath, rootComponents(rootPath),
                           QDir::cleanPath(QDir::current().absoluteFilePath(rootPath))};
    if (QDir::isAbsolutePath(rootPath))
        last = cleaned;
    return cleaned;
}
} // namespace

MemoryTarget::MemoryTarget(const QString &rootPath, qint64 maxFileSize)
    : root(rootPath), rootParts(cleanedRoot(rootPath).parts),
      cleanRoot(cleanedRoot(rootPath).clean), fileCap(maxFileSize)
{
}

OutputPlace MemoryTarget::locate(const QByteArray &prefix, const QByteArray &name)
{
    OutputPlace place = placeOf(prefix, name);
    expectWithinRoot(cleanRoot, prefix, name, place);
    return place;
}

OutputPlace MemoryTarget::placeOf(const QByteArray &prefix, const QByteArray &name)
{
    OutputPlace place;
    place.storedPath = listedPath(prefix, name);
    const LexicalPlace lexical = lexicalPlace(rootParts, prefix, name);
    if (!lexical.inside) {
        setFailure(place, CreateCause::Outside);
        return place;
    }
    place.shownPath = shownOutputPath(root, prefix, name);
    place.components = lexical.result;
    place.key = lexical.result.join('/');
    if (lexical.folderLength >= PATH_MAX) {
        setFailure(place, CreateCause::PathTooLong);
        return place;
    }
    if (lexical.hasFolder) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (const auto cause = reachFolder(nodes, lexical.folder, lexical.folder.size(), true)) {
            setFailure(place, *cause);
            return place;
        }
    }
    if (lexical.namesFolder)
        setFailure(place, CreateCause::FolderInTheWay);
    else if (lexical.resultLength >= PATH_MAX)
        setFailure(place, CreateCause::PathTooLong);
    return place;
}

std::unique_ptr<OutputFile> MemoryTarget::create(OutputPlace &place)
{
    if (place.failed || place.components.isEmpty())
        return nullptr;
    const std::lock_guard<std::mutex> lock(mutex);
    const int folders = place.components.size() - 1;
    if (const auto cause = reachFolder(nodes, place.components, folders, false)) {
        setFailure(place, *cause);
        return nullptr;
    }
    if (place.components.last().size() > NAME_MAX) {
        setFailure(place, CreateCause::NameTooLong);
        return nullptr;
    }
    // Created exclusively: a file that is there, which only an earlier entry can have made, is
    // replaced by a new one.
    Node &node = nodes[place.key];
    if (node.folder) {
        setFailure(place, CreateCause::FolderInTheWay);
        return nullptr;
    }
    node.id = ++lastId;
    node.hash = EmptyContent;
    return std::make_unique<MemoryFile>(*this, place.key, node.id, fileCap);
}

void MemoryTarget::store(const QByteArray &path, quint64 id, quint64 hash)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = nodes.find(path);
    if (found != nodes.end() && !found->folder && found->id == id)
        found->hash = hash;
}

void MemoryTarget::remove(const QByteArray &path, quint64 id)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = nodes.find(path);
    if (found != nodes.end() && !found->folder && found->id == id)
        nodes.erase(found);
}

OutputTree MemoryTarget::tree() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    OutputTree tree;
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it)
        tree.insert(it->folder ? it.key() + '/' : it.key(), it->folder ? 0 : it->hash);
    return tree;
}
