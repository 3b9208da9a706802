#include "archive/pipeline/piecetally.h"

#include <algorithm>

void PieceTally::add(const PieceTally &other)
{
    const int before = damaged.size();
    damaged += other.damaged;
    // Two tallies of one content hold different pieces, each list in order: merged, they stay so.
    std::inplace_merge(
        damaged.begin(), damaged.begin() + before, damaged.end(),
        [](const DamagedPiece &a, const DamagedPiece &b) { return a.index < b.index; });
    written += other.written;
    ended += other.ended;
    framingBroken = framingBroken || other.framingBroken;
}
