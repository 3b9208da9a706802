#pragma once

#include <QByteArray>
#include <QString>

// Text for the terminal in the locale's encoding, with control characters (a newline or an escape
// sequence inside an entry's name) shown as \xNN instead of acting on the terminal.
QByteArray consoleText(const QString &text);

// Writes to a stream and flushes it.
void printOut(const QByteArray &text);
void printErr(const QByteArray &text);
