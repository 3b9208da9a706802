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

private:
    void draw(const QByteArray &line);

    const ProgressStyle style;
    std::FILE *const paths;
    int lastPercent = -1;
    QByteArray drawn; // the line on the terminal now, without its "\r"
    int widest = 0;   // the longest line drawn: a shorter one is padded to wipe it
};

// The progress line of the bar: "\r[" + 20 cells + "] %3d%%".
QByteArray barLine(float percent);
