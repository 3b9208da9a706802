#include "app/consoleprogress.h"

#include "app/consoletext.h"
#include "archive/extractionsession.h"
#include "archive/progressmeter.h"

#include <cmath>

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

ConsoleProgress::ConsoleProgress(ProgressStyle progressStyle, std::FILE *pathsTo)
    : style(progressStyle), paths(pathsTo)
{
}

void ConsoleProgress::follow(ExtractionSession &session)
{
    if (style == ProgressStyle::Bar)
        QObject::connect(&session, &ExtractionSession::progress,
                         [this](float percent) { drawBar(percent); });
    else if (style == ProgressStyle::Full)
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
    draw(barLine(float(facts.percent())) + "  " + consoleText(describeProgress(facts)));
}

void ConsoleProgress::draw(const QByteArray &line)
{
    drawn = line;
    // The speed and the time left may shrink the line: spaces wipe what the last one left.
    const int width = int(line.size());
    printOut('\r' + line + QByteArray(qMax(0, widest - width), ' '));
    widest = qMax(widest, width);
}

void ConsoleProgress::printPath(const QString &path)
{
    const QByteArray line = consoleText(path) + '\n';
    if (paths == stderr || drawn.isEmpty()) {
        // No progress line stands where the path goes.
        std::fwrite(line.constData(), 1, size_t(line.size()), paths);
        std::fflush(paths);
        return;
    }
    printOut('\r' + QByteArray(widest, ' ') + '\r' + line + '\r' + drawn);
}
