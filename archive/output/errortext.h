#pragma once

// The system's text for an errno value. strerror may hand every thread the same buffer; this
// reads the text into the caller's own.

#include <QString>

#include <cstring>

inline QString errorText(int error)
{
    char buffer[256];
    // GNU's strerror_r returns the text: in buffer, or a constant string of its own.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}
