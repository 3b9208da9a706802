#pragma once

#include <QString>

// Text for a terminal or a log, with control characters (a newline or an escape sequence inside
// an entry's name) shown as \xNN and bidirectional controls as \uNNNN, instead of acting on the
// display.
QString showControlCharacters(const QString &text);
