/*
 * Each call takes the lock by itself, so a contains followed by a remove is not one atomic step.
 */
#include "archive/output/madefiles.h"

void MadeFiles::add(const Id &id)
{
    const std::lock_guard<std::mutex> lock(mutex);
    ids.insert(id);
}

bool MadeFiles::contains(const Id &id) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return ids.count(id) > 0;
}

void MadeFiles::remove(const Id &id)
{
    const std::lock_guard<std::mutex> lock(mutex);
    ids.erase(id);
}
