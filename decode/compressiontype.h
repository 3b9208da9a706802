#pragma once

#include <QtGlobal>

// How the stored files of an archive are compressed; kept as a 32-bit value.
enum class CompressionType : qint32
{
    None = 0,
    Zlib = 1, // a zlib or a gzip stream per chunk
    Bzip2 = 2,
};
