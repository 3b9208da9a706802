#include "archive/output/testtarget.h"

#include "archive/output/outputpath.h"
#include "archive/output/placecheck.h"

namespace {
void refuse(OutputPlace &place, CreateCause cause)
{
    place.failed = true;
    place.cause = cause;
}
} // namespace

TestTarget::TestTarget(const QString &rootPath)
    : root(rootPath), cleanedRoot(rootComponents(rootPath))
{
}

OutputPlace TestTarget::locate(const QByteArray &prefix, const QByteArray &name)
{
    return checkedPlace(root, cleanedRoot, prefix, name);
}

// In the order a DirectoryTarget goes: the entry's folder first, whatever its name, then the file.
std::unique_ptr<OutputFile> TestTarget::create(OutputPlace &place)
{
    if (!makeFolder(place))
        return nullptr;
    CreateCause cause = CreateCause::Other;
    if (!tree.createFile(place.components, cause)) {
        refuse(place, cause);
        return nullptr;
    }
    return discard.create(place);
}

bool TestTarget::makeFolder(OutputPlace &place)
{
    if (place.folderToMake.isEmpty())
        return !place.failed;
    CreateCause cause = CreateCause::Other;
    const bool made = tree.makeFolder(place.folderToMake, cause);
    place.folderToMake.clear();
    // A folder that cannot be made is the cause, before anything the name itself fails for.
    if (!made) {
        refuse(place, cause);
        return false;
    }
    return !place.failed;
}
