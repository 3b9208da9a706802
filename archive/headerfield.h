#pragma once

#include <QByteArray>
#include <QString>

// A text field of an entry header: cut at the first zero byte, ASCII white space trimmed, decoded
// as UTF-8.
QString headerField(const QByteArray &block, int offset, int length);

// The size field's value. @return false unless it is a base-10 integer of 0 or more.
bool parseEntrySize(const QString &field, qint64 &size);
