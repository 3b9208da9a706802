#pragma once

// What a pipeline does with a piece (a chunk, a segment) of an entry's content that does not
// decode: the one policy a pipeline is given when it is made, which every stage follows.
enum class PieceFailures
{
    FailTheEntry, // nothing of the entry is kept, and the failure is reported
    // The piece is dropped and tallied, the pieces after it go on; each piece's output is held
    // back until it has decoded (PieceDecoder). An entry that gave nothing is discarded. The
    // framing breaking ends the content; a content cut off is fed what there is, unfinished.
    DropThePiece,
};
