#pragma once

#include "archive/read/entryheader.h"

#include <QByteArray>
#include <QString>

// A text field of an entry header as stored: cut at the first zero byte, ASCII white space
// trimmed. A Linux name is bytes, so these are what files are created from.
QByteArray rawHeaderField(const QByteArray &block, int offset, int length);

// The same field decoded as UTF-8.
QString headerField(const QByteArray &block, int offset, int length);

// Stored bytes as text for a message: valid UTF-8 decoded, every byte that is not part of a valid
// UTF-8 sequence shown as \xNN, so that two names that differ only there read differently.
QString shownBytes(const QByteArray &bytes);

// The size field's value. @return false unless it is a base-10 integer of 0 or more.
bool parseEntrySize(const QString &field, qint64 &size);

// The modification-time field's value: decimal seconds since 1970, as backup tools write it.
// @return -1 unless the field is all digits and the time after 1970 and before 2200.
qint64 parseEntryMtime(const QByteArray &field);

// Parses one 4377-byte header block into header: a block of zeros is the end-of-file marker, and
// only endOfArchive is then set. @return false when the block is short or its size field invalid.
bool parseEntryHeader(const QByteArray &block, EntryHeader &header);
