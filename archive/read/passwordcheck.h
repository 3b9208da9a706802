#pragma once

class BackupFile;
class QString;

enum class PasswordCheck
{
    Correct,   // a buffer decrypted
    Wrong,     // every buffer tried failed to decrypt
    Undecided, // no encrypted buffer could be tried
};

// Tries the archive's password on the first encrypted buffer of up to three encrypted entries,
// reading from the start and restoring the position. Nothing is reported. settled, when given,
// tells whether the check looked at all it ever would: more entries after these could not change
// it.
PasswordCheck checkPassword(BackupFile &archive, bool *settled = nullptr);

// The same check of password on the archive in the file at path, its options read first: for a
// face to check a password before any run. Undecided also when the file cannot be opened.
PasswordCheck checkPasswordOf(const QString &path, const QString &password);
