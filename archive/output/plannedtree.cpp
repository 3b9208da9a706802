#include "archive/output/plannedtree.h"

#include <climits>

bool PlannedTree::makeFolder(const QByteArrayList &components, CreateCause &cause)
{
    // Most entries go to a folder made already, and with it every parent.
    if (components.isEmpty() || folders.contains(components.join('/')))
        return true;
    QByteArray path;
    for (const QByteArray &component : components) {
        if (!path.isEmpty())
            path += '/';
        path += component;
        if (folders.contains(path))
            continue;
        if (files.contains(path)) {
            cause = CreateCause::FileInTheWay;
            return false;
        }
        if (component.size() > NAME_MAX) {
            cause = CreateCause::NameTooLong;
            return false;
        }
        folders.insert(path);
    }
    return true;
}

bool PlannedTree::createFile(const QByteArrayList &components, CreateCause &cause)
{
    const QByteArrayList parents = components.mid(0, components.size() - 1);
    QByteArray path = parents.join('/');
    // A folder made has every parent made, and no path is both a file and a folder: one lookup
    // finds the way clear for most entries.
    if (path.isEmpty() || folders.contains(path))
        return createAt(path, components.last(), cause);
    path.clear();
    for (const QByteArray &component : parents) {
        if (!path.isEmpty())
            path += '/';
        path += component;
        if (files.contains(path)) {
            cause = CreateCause::FileInTheWay;
            return false;
        }
        // The folders a name holds are never made: only an earlier entry's folder is there.
        if (!folders.contains(path)) {
            cause = CreateCause::NoSuchFolder;
            return false;
        }
    }
    return createAt(path, components.last(), cause);
}

bool PlannedTree::createAt(const QByteArray &folder, const QByteArray &name, CreateCause &cause)
{
    const QByteArray path = folder.isEmpty() ? name : folder + '/' + name;
    if (folders.contains(path)) {
        cause = CreateCause::FolderInTheWay;
        return false;
    }
    files.insert(path);
    return true;
}
