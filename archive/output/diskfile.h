#pragma once

#include "archive/output/filesink.h"
#include "archive/output/outputtarget.h"

#include <QByteArrayList>

#include <sys/stat.h>

class DirectoryTarget;

// A file a DirectoryTarget created, written through a FileSink. One whose writing failed, or that
// is discarded, is removed while its name still leads to it, so that nothing cut short looks whole.
class DiskFile : public OutputFile
{
public:
    // The file open as descriptor, of status st, at path below owner's folder.
    DiskFile(DirectoryTarget &owner, const QByteArrayList &path, FileDescriptor descriptor,
             const struct stat &st);

    ByteSink &sink() override { return staged; }
    bool keep() override;
    bool outOfSpace() const override;
    void cutBack() override;
    void abandon() override { staged.close(); }
    // Kept only where the target's settings restore times.
    void setModificationTime(qint64 seconds) override;
    void discard() override;

private:
    DirectoryTarget &target;
    const QByteArrayList components;
    const quint64 device;
    const quint64 inode;
    FileSink staged;
    int closeErrno = 0;
    qint64 mtime = -1;
};
