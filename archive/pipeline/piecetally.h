#pragma once

#include <QVector>
#include <QtGlobal>

// One piece (a compressed chunk, an encrypted segment) of an entry's content that did not decode.
struct DamagedPiece
{
    int index = 0;           // counted from 0 in the entry's content
    qint64 offset = 0;       // where the piece begins (its length field, if any)
    qint64 storedLength = 0; // stored bytes of the piece, length field included
};

// What became of the pieces of one content decoded piece by piece, a failed piece dropped and the
// next one decoded as if nothing had happened. Offsets count from the content's start.
struct PieceTally
{
    QVector<DamagedPiece> damaged; // in content order
    int written = 0;               // pieces that decoded and were written
    qint64 ended = 0;              // stored bytes of the pieces fed whole, decoded or not
    bool framingBroken = false;    // the chunk lengths stopped fitting the content

    // Every piece came, in a framing that held, and each decoded.
    bool whole(qint64 contentSize) const
    {
        return !framingBroken && damaged.isEmpty() && ended == contentSize;
    }
    // Takes in the tally of other pieces of the same content.
    void add(const PieceTally &other);
};
