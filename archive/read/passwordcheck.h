#pragma once

class BackupFile;

enum class PasswordCheck
{
    Correct,   // a buffer decrypted
    Wrong,     // every buffer tried failed to decrypt
    Undecided, // no encrypted buffer could be tried
};

// Tries the archive's password on the first encrypted buffer of up to three encrypted entries,
// reading from the start and restoring the position. Nothing is reported.
PasswordCheck checkPassword(BackupFile &archive);
