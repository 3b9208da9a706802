#pragma once

// An output target that keeps a run's outputs in memory, for the extract fuzzer: the folders made
// and the files kept, each file as its fingerprint. Folders are made and files replaced, kept,
// cut back and removed as DirectoryTarget does them on disk (in the same order and with the same
// causes of failure), so that runs compare by their trees without touching the disk, and a run on
// disk compares with one in memory.

#include "archive/output/outputtarget.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QMap>
#include <QString>

#include <mutex>

// One tree of outputs: every folder below the root as "path/", every file as "path", the
// components joined by "/"; a file maps to the fingerprint of its content, a folder to 0.
using OutputTree = QMap<QByteArray, quint64>;

// The fingerprint of a file whose content cannot be known: it was closed while its bytes were
// still held back (an entry whose content could not be read).
constexpr quint64 UnknownContent = ~0ull;

class MemoryTarget : public OutputTarget
{
public:
    // rootPath: the output folder that messages name and path lengths count from; a file that
    // would grow past maxFileSize fails to be written, as it does with RLIMIT_FSIZE on disk.
    MemoryTarget(const QString &rootPath, qint64 maxFileSize);

    // As DirectoryTarget::locate, and checks the place against the root: a place inside it is
    // refused only when the cleaned path leaves it, and an accepted place is exactly the cleaned
    // path below the root. A failed check aborts the process.
    OutputPlace locate(const QByteArray &prefix, const QByteArray &name) override;
    std::unique_ptr<OutputFile> create(OutputPlace &place) override;

    OutputTree tree() const;

private:
    friend class MemoryFile;

    struct Node
    {
        bool folder = false;
        quint64 id = 0;   // the file's identity, as the inode on disk; new when replaced
        quint64 hash = 0; // the file's content as last written out
    };

    // The place as DirectoryTarget::locate finds it, its folders made.
    OutputPlace placeOf(const QByteArray &prefix, const QByteArray &name);
    // Sets the content of the file at path if it is still the one of that id.
    void store(const QByteArray &path, quint64 id, quint64 hash);
    // Removes the file at path if it is still the one of that id.
    void remove(const QByteArray &path, quint64 id);

    const QString root;
    const QByteArrayList rootParts; // root as DirectoryTarget cleans it once for a run
    const QString cleanRoot;        // absolute and cleaned, for the check of each place
    const qint64 fileCap;
    mutable std::mutex mutex; // files are kept and removed on the writing thread
    QHash<QByteArray, Node> nodes;
    quint64 lastId = 0;
};
