#pragma once

// What a restore into an existing folder does where a regular file of the same path is there
// already. Anything else that stands where a file must go (a folder, a link, a device) is never
// replaced, whatever the choice.
enum class ExistingFiles
{
    Replace,      // the archive's file takes its place, in one rename
    KeepReported, // the file there stays, and each one kept is reported
    KeepSilently, // the file there stays, and nothing is said
};
