#pragma once

#include <QtGlobal>

#include <mutex>
#include <unordered_set>

#include <sys/stat.h>

// The files one run created and has not removed, by device and inode: only those may give way to a
// later entry of the same path, or be removed by the run. Added to on the reading thread, removed
// from on whichever thread closes a file.
class MadeFiles
{
public:
    struct Id
    {
        quint64 device;
        quint64 inode;
        bool operator==(const Id &other) const
        {
            return device == other.device && inode == other.inode;
        }
    };
    static Id of(const struct stat &st) { return {quint64(st.st_dev), quint64(st.st_ino)}; }

    void add(const Id &id);
    bool contains(const Id &id) const;
    void remove(const Id &id);

private:
    struct IdHash
    {
        std::size_t operator()(const Id &id) const
        {
            return std::hash<quint64>()(id.inode * 0x9e3779b97f4a7c15ull ^ id.device);
        }
    };

    mutable std::mutex mutex;
    std::unordered_set<Id, IdHash> ids;
};
