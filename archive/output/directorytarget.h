#pragma once

#include "archive/output/filedescriptor.h"
#include "archive/output/madefiles.h"
#include "archive/output/outputtarget.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <memory>

// What a directory target does with its files beyond their bytes, given once at its making.
struct OutputSettings
{
    // Kept files get the modification time their entry holds, if any.
    bool restoreTimes = true;
    // A content that fails to decode leaves its file empty; false: no file at all (a restore,
    // where the file already there then stays).
    bool emptyWhenUndecoded = true;
};

// Creates each output as a file below one folder, opened once: every folder and file below it is
// reached from that descriptor, in one call that refuses links and steps out of it, or component
// by component where that fails, and a symbolic link is never followed. An entry's folder is made
// when its file is created.
// Renaming a folder or putting a link in its place during the run can therefore never make a write
// land outside the folder that was opened.
// A file is only ever written as this target created it, exclusively: whatever stands at its path
// (a hard link to a file elsewhere, a FIFO, a device) is refused as a file in the way, unless it
// is a file this target made for an earlier entry, which is then replaced: its name removed and
// the file created anew, so that whatever else holds it keeps what it had.
class DirectoryTarget : public OutputTarget
{
public:
    // The folder at rootPath, opened now; when it does not exist yet, it is made (with its
    // parents) for the first entry that has a folder, as a path-based walk would.
    explicit DirectoryTarget(const QString &rootPath, OutputSettings targetSettings = {});
    // The folder open as folderFd (duplicated: the caller keeps its own), shown as rootPath.
    DirectoryTarget(int folderFd, const QString &rootPath, OutputSettings targetSettings = {});
    ~DirectoryTarget() override;

    OutputPlace locate(const QByteArray &prefix, const QByteArray &name) override;
    std::unique_ptr<OutputFile> create(OutputPlace &place) override;
    bool makeFolder(OutputPlace &place) override;
    bool writesInAnyOrder() const override { return true; }
    bool writesAreCostly() const override { return true; }

    const OutputSettings &outputSettings() const { return settings; }
    // Removes the file at components if it is still the one of device and inode given.
    void removeFile(const QByteArrayList &components, quint64 device, quint64 inode);

private:
    int rootFd(bool makeWhenMissing);
    // Creates name below folder exclusively; a file this target made that stands there is
    // removed first. @return -1 with errno set when it cannot be created.
    int createExclusive(int folder, const QByteArray &name);
    // The folder at the first count components, opened from the root; made when make is true.
    // @return none, with errno set, when it cannot be opened.
    FileDescriptor openFolder(const QByteArrayList &components, int count, bool make,
                              CreateCause &cause);

    OutputSettings settings;
    QString root;
    QByteArrayList cleanedRoot; // root's components, absolute and cleaned once
    FileDescriptor rootFolder;
    MadeFiles made;
};
