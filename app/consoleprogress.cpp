#include "app/consoleprogress.h"

#include "app/consoletext.h"
#include "archive/run/extractionsession.h"
#include "archive/run/progressmeter.h"

#include <cmath>

#include <sys/ioctl.h>
#include <unistd.h>

QByteArray barLine(float percent)
{
    // Far outside 0..100 only on a broken count; keep the conversions defined.
    const float shown = std::isfinite(percent) ? qBound(-1e6f, percent, 1e6f) : 0.0f;
    const int filled = int(shown / 5.0f);
    QByteArray line = "[";
    for (int i = 0; i < 20; ++i)
        line += i < filled ? '#' : ' ';
    return line + "] " + QByteArray::number(int(shown)).rightJustified(3, ' ') + '%';
}

QByteArray fullLine(const ProgressFacts &facts, int columns)
{
    ProgressFacts shown = facts;
    // A line that fills the last column wraps on some terminals: it stays one short of it.
    const auto fits = [columns](const QByteArray &line) {
        return columns <= 0 || line.size() < columns;
    };
    if (!facts.knowsTotal()) {
        // Nothing to fill a bar with: how much was read, and how fast.
        QByteArray line = consoleText(describeProgress(shown));
        if (fits(line))
            return line;
        shown.bytesPerSecond = -1;
        return consoleText(describeProgress(shown));
    }
    const QByteArray bar = barLine(float(facts.percent()));
    QByteArray line = bar + "  " + consoleText(describeProgress(shown));
    if (fits(line))
        return line;
    shown.secondsLeft = -1;
    line = bar + "  " + consoleText(describeProgress(shown));
    if (fits(line))
        return line;
    shown.bytesPerSecond = -1;
    line = bar + "  " + consoleText(describeProgress(shown));
    return fits(line) ? line : bar;
}

int outputColumns()
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 0;
}

namespace {
// A list on a pipe is read by programs: the progress line would be in every line of it.
ProgressStyle styleFor(ProgressStyle style, std::FILE *paths)
{
    return paths == stdout && !::isatty(STDOUT_FILENO) ? ProgressStyle::None : style;
}
} // namespace

ConsoleProgress::ConsoleProgress(ProgressStyle progressStyle, std::FILE *pathsTo)
    : style(styleFor(progressStyle, pathsTo)), paths(pathsTo)
{
}

void ConsoleProgress::follow(ExtractionSession &session)
{
    if (style == ProgressStyle::Bar) {
        QObject::connect(&session, &ExtractionSession::progress,
                         [this](float percent) { drawBar(percent); });
        // A stream of unknown size has no percentage: the bar gives way to the bytes and speed.
        QObject::connect(&session, &ExtractionSession::progressFacts,
                         [this](const ProgressFacts &facts) {
                             if (!facts.knowsTotal())
                                 drawFacts(facts);
                         });
    } else if (style == ProgressStyle::Full)
        QObject::connect(&session, &ExtractionSession::progressFacts,
                         [this](const ProgressFacts &facts) { drawFacts(facts); });
    if (paths)
        QObject::connect(&session, &ExtractionSession::entryKept,
                         [this](const QString &path) { printPath(path); });
}

void ConsoleProgress::finish() const
{
    if (style != ProgressStyle::None)
        printOut("\n");
}

void ConsoleProgress::drawBar(float percent)
{
    // Drawn only when the line changes: a read of a few bytes would redraw it otherwise.
    const int shown = std::isfinite(percent) ? int(qBound(-1e6f, percent, 1e6f)) : 0;
    if (shown == lastPercent)
        return;
    lastPercent = shown;
    draw(barLine(percent));
}

void ConsoleProgress::drawFacts(const ProgressFacts &facts)
{
    // Asked at each line: the terminal may have been resized since the last.
    columns = outputColumns();
    // The bar is drawn again after this line, even at the percentage it showed before it.
    lastPercent = -1;
    draw(fullLine(facts, columns));
}

void ConsoleProgress::draw(const QByteArray &line)
{
    drawn = line;
    // The speed and the time left may shrink the line: spaces wipe what the last one left.
    const int width = int(line.size());
    printOut('\r' + line + wipe(width));
    widest = qMax(widest, width);
}

QByteArray ConsoleProgress::wipe(int from) const
{
    // Past the terminal's last column the spaces would wrap onto a new line.
    const int to = columns > 0 ? qMin(widest, columns - 1) : widest;
    return QByteArray(qMax(0, to - from), ' ');
}

bool ConsoleProgress::wipesForLines() const
{
    return paths == stdout && !drawn.isEmpty();
}

void ConsoleProgress::printPath(const QString &path)
{
    const QByteArray line = consoleText(path) + '\n';
    if (!wipesForLines()) {
        // No progress line stands where the path goes.
        std::fwrite(line.constData(), 1, size_t(line.size()), paths);
        std::fflush(paths);
        return;
    }
    printOut('\r' + wipe(0) + '\r' + line + '\r' + drawn);
}

void ConsoleProgress::printMessage(const QByteArray &line)
{
    if (!wipesForLines()) {
        // The newline ends the line the progress may stand on; the message goes below it.
        printErr('\n' + line);
        return;
    }
    // Among the paths the message takes the progress line's place, as a path does.
    printOut('\r' + wipe(0) + '\r');
    printErr(line);
    printOut('\r' + drawn);
}
