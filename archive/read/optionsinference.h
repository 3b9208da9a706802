#pragma once

#include "archive/read/archiveoptions.h"
#include "decode/aesdecryptor.h"

#include <optional>

class BackupFile;

// The options of an archive whose metadata cannot be read, as the content of its first entries
// shows them: every content looked at must tile exactly into chunks (a 4-byte big-endian length,
// then a payload) that each start with the same codec's signature (zlib header, gzip magic, bzip2
// "BZh"), plain or, with key, once their first block is decrypted; or, with key, be laid out as
// encrypted segments that each end in a valid padding. Exactly one reading must fit them all, or
// nothing is inferred.
//
// Bounded: a few dozen entry headers, a few hundred pieces per content and about a thousand in
// all, each judged by its first 32 bytes (a segment by its last 32). Metadata-named entries and
// empty contents are passed over. The position is not restored.
std::optional<ArchiveOptions> inferOptions(BackupFile &file, const std::optional<AesKey> &key);
