#pragma once

#include <QString>

// Extracts source into a new folder below destination without a window.
// @return the exit status: 0 on success, 1 on any failure (the output folder is then removed).
int runConsoleExtraction(const QString &source, const QString &destination,
                         const QString &password);

// Redraws the text progress bar in place.
void printProgress(float percent);
// Prints an extraction message on its own line of standard error.
void printError(const QString &message);
