#pragma once

#include "decode/contentdecoder.h"

#include <QByteArray>
#include <QString>

// What decoding one piece in memory gave.
struct PieceResult
{
    QByteArray bytes;
    QString error;           // non-empty when the piece failed to decode
    bool overflowed = false; // the output outgrew the cap: decode it again, streaming
};

// Decodes one whole piece (a chunk payload or a segment) into memory, at most outputCap bytes.
// Owns everything it uses and touches nothing shared, so it runs on any worker thread.
PieceResult decodePieceInMemory(const DecodePlan &plan, const QByteArray &stored, qint64 outputCap);
