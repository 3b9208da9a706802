#pragma once

#include "decode/aesdecryptor.h"
#include "decode/contentdecoder.h"

#include <QtGlobal>

class BackupFile;

// What the first encrypted buffer of one content shows of a key. A key that does not fit turns a
// buffer into random bytes, so the question for every buffer is how likely random bytes are to
// pass it:
//
// - A chunk's plaintext must be a compressed stream. Random bytes fail the stream's header and
//   first codes at once; a stream that decodes up to the output cap, or to its end with a good
//   padding and nothing after it, is strong evidence.
// - A segment of an uncompressed archive can hold anything, so only its padding speaks: random
//   bytes end in a valid PKCS#7 padding about once in 255 times, nearly always one of length 1 or
//   2. A padding of 4 bytes or more (a full segment has 16), or a plaintext that reads as text, is
//   strong evidence; a padding of 1 to 3 bytes on binary data is weak.
// - A buffer whose very layout is broken (a chunk length that does not fit, a ciphertext that is
//   not whole AES blocks) fails whatever the key, and says nothing.
//
// Only the first bytes of a buffer are decoded (a few KiB of output, at most 1 MiB of a chunk's
// input, the first 4 KiB and the last two blocks of a segment): a bomb of a first chunk costs
// nothing, and memory stays at one decoder's.

enum class KeyEvidence
{
    None,   // the buffer's layout is broken, or it could not be read
    Failed, // the key does not decode it
    Weak,   // decoded, but random bytes pass this once in 255
    Strong, // decoded in a way random bytes practically never do
};

// Weighs the first buffer of the content of contentSize bytes at contentStart, decoded as plan
// says, with key; reads from the archive, and the caller restores the position.
KeyEvidence weighFirstBuffer(BackupFile &archive, const AesKey &key, qint64 contentStart,
                             qint64 contentSize, const DecodePlan &plan);
