#pragma once

#include "decode/contentdecoder.h"

#include <QIODevice>

// Whether the stored content at the device's current position is laid out the way the plan's
// framing wants, judged from the layout alone: for chunks, every 4-byte length at least 1 and the
// chunks filling the content exactly, each payload skipped by seeking, unread; for encrypted
// segments, every segment a 16-byte IV and a whole, non-zero number of AES blocks. Stored content
// always fits. Nothing is decoded.
//
// A metadata-named file in a folder of an older archive may be stored plain although the archive is
// compressed: a JSON text does not begin with a chunk length that fits, so it shows here. (For
// segments the test is by length only and lets through about one plain file in sixteen.)
//
// A stream's content is looked ahead of instead, up to 16 MiB; a larger one is taken as framed.
// @return false as well when the device cannot be read or seeked. The position is restored.
bool contentMatchesFraming(QIODevice &device, qint64 contentSize, const DecodePlan &plan);
