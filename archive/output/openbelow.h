#pragma once

#include "archive/output/filedescriptor.h"
#include "archive/run/walkoutcome.h"

#include <QByteArray>
#include <QByteArrayList>

#include <fcntl.h>
#include <sys/types.h>

// Opening below a folder held open, never through a symbolic link and never out of it: in one
// openat2 call where the kernel has it, else component by component.

// Folders are walked as O_PATH descriptors: enough to create and open below them, and they need
// no read permission, as a path-based walk needs none.
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Files are only ever created: O_EXCL never opens what stands at the path, be it a file linked
// from elsewhere, a FIFO or a link.
constexpr int FileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Opens path below folder in one call, the kernel refusing any link on the way (the last
// component too) and any step out of folder: where it succeeds, the walk component by component
// would have come to the same place. @return -1 on any failure (the walk then finds out why) or
// where the call is missing (kernels before 5.6, or a filter that refuses it).
int openBeneath(int folder, const QByteArray &path, int flags, mode_t mode = 0);

// The folder at the first count components below top, in one call where that finds it, else
// component by component, each made first when make is true and it is missing.
// @return none, with errno set and cause saying why, when it cannot be opened.
FileDescriptor openFolderBelow(int top, const QByteArrayList &components, int count, bool make,
                               CreateCause &cause);

// What stands at name below folder, never following a link: the cause of a failed open there.
CreateCause causeAt(int folder, const QByteArray &name, int error);
