/*
 * Decides how an entry's content is to be decoded and whether threads are worth using; nothing is
 * read or decoded here. The plan functions each return a DecodePlan, and a default-constructed one
 * stands for content left stored. decodePlanFor works from a header and the archive's options and
 * exempts only top-level metadata, whereas compressedContentPlan and encryptedContentPlan exempt a
 * metadata file name in any folder.
 */
#include "archive/run/entrypolicy.h"

const QStringList metadataFileNames = {QStringLiteral("package.json"),
                                       QStringLiteral("multisite.json")};

bool isMetadataFile(const QString &entryName)
{
    // Without a "/" lastIndexOf gives -1, so the section starts at 0 and is the whole name.
    const QString lastSection = entryName.mid(entryName.lastIndexOf(QLatin1Char('/')) + 1);
    return metadataFileNames.contains(lastSection, Qt::CaseSensitive);
}

bool isTopLevelMetadata(const QString &entryName, const QString &prefix)
{
    // The whole name is compared, so "a/package.json" is refused even with an empty prefix.
    return (prefix.isEmpty() || prefix == QLatin1String(".")) &&
           metadataFileNames.contains(entryName, Qt::CaseSensitive);
}

bool isTopLevelMetadata(const EntryHeader &header)
{
    return isTopLevelMetadata(header.name, header.prefix);
}

namespace {
DecodePlan chunked(CompressionType type, const std::optional<AesKey> &key)
{
    DecodePlan plan;
    plan.framing = DecodePlan::Framing::Chunked;
    plan.type = type;
    plan.key = key;
    return plan;
}

DecodePlan segmented(const AesKey &key)
{
    DecodePlan plan;
    plan.framing = DecodePlan::Framing::Segmented;
    plan.key = key;
    return plan;
}
} // namespace

DecodePlan compressedContentPlan(bool decompress, const QString &entryName, CompressionType type)
{
    if (isMetadataFile(entryName) || !decompress || type == CompressionType::None)
        return DecodePlan();
    return chunked(type, std::nullopt);
}

DecodePlan encryptedContentPlan(bool decompress, const QString &entryName, const QString &password,
                                CompressionType type)
{
    if (isMetadataFile(entryName))
        return DecodePlan();
    std::optional<AesKey> key;
    // An empty password derives no key: a chunked plan then carries none, and without decompress
    // the content stays stored.
    if (!password.isEmpty())
        key.emplace(password);
    if (decompress)
        return type == CompressionType::None ? DecodePlan() : chunked(type, key);
    return key ? segmented(*key) : DecodePlan();
}

DecodePlan decodePlanFor(const EntryHeader &header, const ArchiveOptions &options,
                         const std::optional<AesKey> &key)
{
    if (isTopLevelMetadata(header))
        return DecodePlan();
    const bool decompress = options.compressed();
    if (options.encrypted && key) {
        if (decompress)
            return chunked(options.compressionType, key);
        return segmented(*key);
    }
    return decompress ? chunked(options.compressionType, std::nullopt) : DecodePlan();
}

bool workersHelp(const ArchiveOptions &options, const OutputTarget &target)
{
    return options.compressed() || target.writesAreCostly();
}
