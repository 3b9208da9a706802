#include "archive/output/placecheck.h"

#include "archive/output/outputpath.h"
#include "archive/run/entryselection.h"

#include <algorithm>
#include <climits>

namespace {
void refuse(OutputPlace &place, CreateCause cause)
{
    place.failed = true;
    place.cause = cause;
}
} // namespace

OutputPlace checkedPlace(const QString &root, const QByteArrayList &cleanedRoot,
                         const QByteArray &prefix, const QByteArray &name)
{
    OutputPlace place;
    place.storedPath = listedPath(prefix, name);
    const LexicalPlace lexical = lexicalPlace(cleanedRoot, prefix, name);
    if (!lexical.inside) {
        refuse(place, CreateCause::Outside);
        return place;
    }
    place.shownPath = shownOutputPath(root, prefix, name);
    place.components = lexical.result;
    place.key = lexical.result.join('/');
    if (lexical.folderLength >= PATH_MAX) {
        refuse(place, CreateCause::PathTooLong);
        return place;
    }
    // The folders before a name too long are still made, as making the folder does on disk.
    if (lexical.hasFolder)
        place.folderToMake = lexical.folder;
    // Only the prefix can hold one: the whole name field is no longer than a name may be.
    if (std::any_of(lexical.folder.cbegin(), lexical.folder.cend(),
                    [](const QByteArray &component) { return component.size() > NAME_MAX; }))
        refuse(place, CreateCause::NameTooLong);
    else if (lexical.namesFolder)
        refuse(place, CreateCause::FolderInTheWay);
    else if (lexical.resultLength >= PATH_MAX)
        refuse(place, CreateCause::PathTooLong);
    return place;
}
