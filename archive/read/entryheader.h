#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Length of the fixed record in front of every stored file, and of the end-of-file marker.
constexpr int EntryHeaderLength = 4377;

// Field layout of an entry header.
constexpr int NameOffset = 0;
constexpr int NameLength = 255;
constexpr int SizeOffset = 255;
constexpr int SizeLength = 14;
constexpr int MtimeOffset = 269;
constexpr int MtimeLength = 12;
constexpr int PrefixOffset = 281;
constexpr int PrefixLength = 4096;

// One parsed entry header.
struct EntryHeader
{
    QString name;         // decoded as UTF-8
    QString prefix;       // decoded as UTF-8
    QByteArray rawName;   // the name's bytes as stored (cut at the zero byte, trimmed)
    QByteArray rawPrefix; // the prefix's bytes as stored, alike
    qint64 size = 0;
    qint64 mtime = -1;         // modification time, seconds since 1970 (UTC); -1: none stored
    bool endOfArchive = false; // the block was the end-of-file marker; nothing else is filled
};
