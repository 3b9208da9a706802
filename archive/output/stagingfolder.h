#pragma once

#include "archive/output/filedescriptor.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The folder a restore writes into, inside the folder it restores into: on the same file system,
// so that each file is put in place by one rename, and named so that it cannot clash with a
// site's files and is known again by the next run if this one is killed. The run holds a lock on
// it while it lives: a staging folder nobody holds is left over from a run that did not end.
class StagingFolder
{
public:
    // Every staging folder's name begins with this, followed by random characters.
    static const char NamePrefix[];

    // Opens target, the existing folder to restore into. @return 0, or the errno: ENOENT (it does
    // not exist), ENOTDIR (not a folder), EACCES (it cannot be written to) or another.
    int openTarget(const QString &target);
    // Takes the target another staging folder opened, for a second folder beside it.
    void shareTarget(const StagingFolder &other);
    // Removes every staging folder in the target that no run holds, never following a link; each
    // one found is told by its name first. @return false when one could not be removed whole.
    bool removeLeftOvers(const std::function<void(const QByteArray &name)> &found);
    // Makes a new staging folder in the target, exclusively, and locks it. @return 0, or the errno.
    int make();
    // Removes the staging folder and whatever is still in it, if its name still leads to it.
    void remove();

    int targetFd() const { return target.get(); }
    int fd() const { return staging.get(); }
    const QByteArray &name() const { return stagingName; }

private:
    FileDescriptor target;
    FileDescriptor staging; // opened for reading, which a lock needs
    QByteArray stagingName;
};
