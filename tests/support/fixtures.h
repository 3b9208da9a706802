#pragma once

// Small contents for tests, the same for the same seed.

#include <QByteArray>
#include <QRandomGenerator>

namespace fixtures {

// Incompressible bytes.
inline QByteArray noise(int size, quint32 seed = 2)
{
    QRandomGenerator random(seed);
    QByteArray out(size, '\0');
    for (char &c : out)
        c = char(random.bounded(256));
    return out;
}

// Compressible text in the manner of a site's files.
inline QByteArray text(int size, quint32 seed = 1)
{
    static const char *const words[] = {"<?php ", "echo ", "$post ", "return;\n", "array( "};
    QRandomGenerator random(seed);
    QByteArray out;
    while (out.size() < size)
        out += words[random.bounded(5)];
    out.truncate(size);
    return out;
}

// A 4-byte big-endian number, as a chunk header holds it.
inline QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (24 - 8 * i));
    return out;
}

// The bytes with one of them damaged.
inline QByteArray flipped(QByteArray bytes, int index)
{
    bytes[index] = char(bytes[index] ^ 0x55);
    return bytes;
}

} // namespace fixtures
