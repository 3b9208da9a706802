/*
 * Ends a created file in one of two ways: kept, with its staged bytes written out and its time
 * set, or emptied and possibly removed. Removal goes through the owning target by device and
 * inode, so a different file now at that path stays.
 */
#include "archive/output/diskfile.h"

#include "archive/output/directorytarget.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

DiskFile::DiskFile(DirectoryTarget &owner, const QByteArrayList &path, FileDescriptor descriptor,
                   const struct stat &st)
    : target(owner), components(path), device(st.st_dev), inode(st.st_ino),
      staged(std::move(descriptor))
{
}

void DiskFile::setModificationTime(qint64 seconds)
{
    if (target.outputSettings().restoreTimes)
        mtime = seconds;
}

bool DiskFile::keep()
{
    bool written = staged.flush();
    // Set after the last write, which would move the time again, and before the descriptor closes.
    // Both -1 (never given) and 0 leave the system's time.
    if (written && mtime > 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime), 0}};
        // A time that cannot be set leaves the file as it is.
        ::futimens(staged.descriptor(), times);
    }
    if (!staged.close() && written) {
        written = false;
        closeErrno = errno;
    }
    if (!written)
        target.removeFile(components, device, inode);
    return written;
}

bool DiskFile::outOfSpace() const
{
    return staged.outOfSpace() || closeErrno == ENOSPC || closeErrno == EDQUOT;
}

void DiskFile::cutBack()
{
    if (staged.descriptor() >= 0 && ::ftruncate(staged.descriptor(), 0) != 0) {
        // Nothing more to do: the output is reported as not decoded either way.
    }
    // Closing drops the staged bytes; flushing them here would refill the file just emptied.
    staged.close();
    if (!target.outputSettings().emptyWhenUndecoded)
        target.removeFile(components, device, inode);
}

void DiskFile::discard()
{
    cutBack();
    target.removeFile(components, device, inode);
}
