#pragma once

#include "decode/contentdecoder.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Pieces of one content decoded together, so that tiny chunks make jobs of a useful size: their
// stored bytes one after another, and where each ends.
struct PieceBatch
{
    QByteArray stored;
    std::vector<int> ends;

    int count() const { return int(ends.size()); }
    int begin(int piece) const { return piece == 0 ? 0 : ends[std::size_t(piece) - 1]; }
    int length(int piece) const { return ends[std::size_t(piece)] - begin(piece); }
    // The bytes appended since the last piece ended make one piece.
    void endPiece() { ends.push_back(stored.size()); }
    bool isEmpty() const { return ends.empty(); }
};

// What decoding a batch in memory gave: the output of its first `decoded` pieces, in order; then,
// when they were not all decoded, why the next one was not.
struct PieceResult
{
    QByteArray bytes;
    int decoded = 0;
    QString error;           // non-empty when the next piece failed to decode
    bool overflowed = false; // the output outgrew the cap: the rest is decoded again, streaming
    qint64 extraCost = 0;    // what the output held beyond the job's charge, charged on top of it
};

// Decodes the pieces of a batch (chunk payloads or segments) into memory, at most outputCap bytes
// in all. Owns everything it uses and touches nothing shared, so it runs on any worker thread.
PieceResult decodePiecesInMemory(const DecodePlan &plan, const PieceBatch &batch, qint64 outputCap);
