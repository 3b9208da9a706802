#pragma once

#include "archive/archiveoptions.h"
#include "archive/entryheader.h"
#include "decode/aesdecryptor.h"
#include "decode/contentdecoder.h"

#include <QString>
#include <QStringList>

#include <optional>

// Names of the metadata files, stored plain in every archive: "package.json", "multisite.json".
extern const QStringList metadataFileNames;

// True when the last "/"-separated section of an entry's name is a metadata file name.
bool isMetadataFile(const QString &entryName);

// The plan of an entry's content that is only decompressed, or passed through: a metadata file,
// decompress false or type None leave it stored.
DecodePlan compressedContentPlan(bool decompress, const QString &entryName, CompressionType type);
// The plan of an entry's content in an encrypted archive: chunks when decompress is set, else
// encrypted segments; a metadata file, or no password, leaves it stored.
DecodePlan encryptedContentPlan(bool decompress, const QString &entryName, const QString &password,
                                CompressionType type);

// The plan of one entry of an archive with these options. key is the password's key, derived once
// per run; without one, encrypted content is taken as it is stored.
DecodePlan decodePlanFor(const EntryHeader &header, const ArchiveOptions &options,
                         const std::optional<AesKey> &key);
