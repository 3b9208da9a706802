#pragma once

#include <QString>

// A byte count as people read it, in decimal units with one decimal: "1 byte", "512 bytes",
// "1.0 kB", "512.0 MB", "1.1 GB", up to EB. A negative count is shown as 0 bytes.
QString byteSizeText(qint64 bytes);
// The exact count in plain digits: "1 byte", "2097205 bytes". A negative count is shown as 0 bytes.
QString exactByteSizeText(qint64 bytes);
