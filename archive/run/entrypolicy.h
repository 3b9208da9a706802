#pragma once

#include "archive/output/outputtarget.h"
#include "archive/read/archiveoptions.h"
#include "archive/read/entryheader.h"
#include "decode/aesdecryptor.h"
#include "decode/contentdecoder.h"

#include <QString>
#include <QStringList>

#include <optional>

// Names of the metadata files, stored plain in every archive: "package.json", "multisite.json".
extern const QStringList metadataFileNames;

// True when the last "/"-separated section of an entry's name is a metadata file name, wherever
// the entry lies: the test by name alone.
bool isMetadataFile(const QString &entryName);

// True when an entry is the archive's own metadata: a metadata file name with no folder part, in
// the top folder (prefix empty or "."). Plugins and themes ship files of the same names deeper in
// the tree; those are ordinary files, encoded like every other.
bool isTopLevelMetadata(const QString &entryName, const QString &prefix);
bool isTopLevelMetadata(const EntryHeader &header);

// The plan of an entry's content that is only decompressed, or passed through: a metadata file,
// decompress false or type None leave it stored.
DecodePlan compressedContentPlan(bool decompress, const QString &entryName, CompressionType type);
// The plan of an entry's content in an encrypted archive: chunks when decompress is set, else
// encrypted segments; a metadata file, or no password, leaves it stored.
DecodePlan encryptedContentPlan(bool decompress, const QString &entryName, const QString &password,
                                CompressionType type);

// The plan of one entry of an archive with these options. key is the password's key, derived once
// per run; without one, encrypted content is taken as it is stored. Only the top-level metadata is
// left stored: a metadata-named file in a folder gets the plan of any other file (an older archive
// may hold one stored plain; contentMatchesFraming tells it apart).
DecodePlan decodePlanFor(const EntryHeader &header, const ArchiveOptions &options,
                         const std::optional<AesKey> &key);

// Whether a walk of an archive with these options into target gains from the many-thread
// pipeline: only chunks are decoded on workers, so an archive without compression has nothing to
// give them, and a writing thread of its own pays only where writes are costly. Otherwise one
// thread does it all, without the hand-overs.
bool workersHelp(const ArchiveOptions &options, const OutputTarget &target);
