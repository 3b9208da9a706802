#pragma once

#include "app/commandline.h"

#include <QByteArray>

#include <cstdio>

class ExtractionSession;
class QString;
struct ProgressFacts;

// What a console run draws while its walk goes on: the progress line on standard output, redrawn in
// place, and with --verbose the path of each entry as it is kept, on a line of its own. A path is
// printed where the progress line stands: that line is wiped first and drawn again below the path,
// so that the paths read as a plain list and the bar stays at the bottom, as package managers do.
// A message during the run is printed there the same way. When the paths go to a standard output
// that is no terminal, no line is drawn: a pipe gets the plain list, as tar's -v gives it. The full
// line is fitted to the terminal's width, losing its facts from the right rather than wrapping.
// While the archive's size is not known (a stream), either style draws the bytes read and the speed
// in place of the bar.
class ConsoleProgress
{
public:
    // paths: where --verbose prints the paths (null: nowhere); stdout or stderr.
    ConsoleProgress(ProgressStyle style, std::FILE *paths);

    // Draws what session reports from now on, until the session's connections are cut.
    void follow(ExtractionSession &session);
    // The run is over: the line the bar stands on is ended, when a bar was to be drawn.
    void finish() const;

    void drawBar(float percent);
    void drawFacts(const ProgressFacts &facts);
    void printPath(const QString &path);
    // A message of the run, ending in a newline, for standard error.
    void printMessage(const QByteArray &line);

private:
    void draw(const QByteArray &line);
    // Whether paths and messages take the place of the line drawn on standard output.
    bool wipesForLines() const;
    // Spaces enough to wipe the widest line drawn, within the terminal's width.
    QByteArray wipe(int from) const;

    const ProgressStyle style;
    std::FILE *const paths;
    int columns = 0; // the terminal's width at the last full line; 0 when unknown
    int lastPercent = -1;
    QByteArray drawn; // the line on the terminal now, without its "\r"
    int widest = 0;   // the longest line drawn: a shorter one is padded to wipe it
};

// The progress line of the bar: "[" + 20 cells + "] %3d%%".
QByteArray barLine(float percent);
// The bar and as many of the facts as fit before the last column of a terminal columns wide, the
// time left dropped first, then the speed, then the byte counts; columns 0: all of them. The bar
// itself is never cut. Of an archive of unknown size: the bytes read, then the speed if it fits.
QByteArray fullLine(const ProgressFacts &facts, int columns);
// The width of the terminal on standard output, else $COLUMNS; 0 when neither tells.
int outputColumns();
