/*
 * Turns the positions a walk reports into a percentage, a speed and a time left, and words them as
 * text. ProgressMeter::update() is the one step that reads the clock and records a position;
 * facts() and due() work from the time it stored, so both are only as fresh as the last update.
 * The speed runs from the oldest kept sample to that newest position.
 */
#include "archive/run/progressmeter.h"

#include "archive/run/bytesize.h"

#include <QElapsedTimer>

#include <memory>

int ProgressFacts::percent() const
{
    // Covers both the unknown total (-1) and the empty archive (0), and keeps the division below
    // from a zero divisor.
    if (total <= 0)
        return 0;
    // Integer division rounds down, so 999 of 1000 bytes give 99, and 100 appears only once done
    // has reached the total.
    return int(qBound<qint64>(0, done, total) * 100 / total);
}

QString formatDuration(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("-:--");
    const qint64 hours = seconds / 3600;
    // Minutes get a leading zero only behind an hour: 63 seconds give "1:03", 3723 give "1:02:03".
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2")
            .arg(seconds / 60 % 60, hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesAndSeconds
                     : minutesAndSeconds;
}

QString describeProgress(const ProgressFacts &facts)
{
    if (!facts.knowsTotal()) {
        QString text = byteSizeText(facts.done) + QLatin1String(" read");
        if (facts.bytesPerSecond >= 0)
            text += QLatin1String(", ") + byteSizeText(facts.bytesPerSecond) + QLatin1String("/s");
        return text;
    }
    QString text = byteSizeText(facts.done) + QLatin1String(" of ") + byteSizeText(facts.total);
    if (facts.bytesPerSecond >= 0)
        text += QLatin1String(", ") + byteSizeText(facts.bytesPerSecond) + QLatin1String("/s");
    if (facts.secondsLeft >= 0)
        text += QLatin1String(", ") + formatDuration(facts.secondsLeft) + QLatin1String(" left");
    return text;
}

namespace {
ProgressMeter::Clock monotonicClock()
{
    // Shared because std::function copies its callable: each copy of the clock then reads the same
    // running timer.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}
} // namespace

ProgressMeter::ProgressMeter(qint64 archiveSize, Clock source)
    : clock(source ? std::move(source) : monotonicClock()), total(archiveSize)
{
}

void ProgressMeter::update(qint64 position)
{
    done = position;
    // The size named was short: the stream goes on past it.
    if (total >= 0 && done > total)
        total = -1;
    now = clock();
    if (samples.empty() || now - samples.back().ms >= SampleEveryMs)
        samples.push_back({now, done});
    // One sample at or before the window's start stays, so that the window is measured whole.
    while (samples.size() > 1 && samples[1].ms <= now - WindowMs)
        samples.pop_front();
}

void ProgressMeter::reachEnd(qint64 size)
{
    // The total goes first: with an older, smaller one still set, update() would take the size as
    // outrun and make it unknown again.
    total = size;
    update(size);
}

float ProgressMeter::percent() const
{
    if (total < 0)
        return -1;
    if (total == 0)
        return 0;
    return float(qBound<qint64>(0, done, total)) / float(total) * 100;
}

ProgressFacts ProgressMeter::facts() const
{
    ProgressFacts facts;
    facts.done = done;
    facts.total = total;
    facts.currentFile = current;
    if (samples.empty())
        return facts;
    const Sample &from = samples.front();
    // Zero right after the first sample, when there is nothing to divide by yet; the speed then
    // stays -1.
    const qint64 span = now - from.ms;
    if (span <= 0)
        return facts;
    // 3000000 bytes over 1500 ms give 2000000 a second. A position that went back gives 0, not a
    // negative speed.
    facts.bytesPerSecond = qMax<qint64>(0, (done - from.done) * 1000 / span);
    if (total < 0)
        return facts;
    // The division rounds up: 1001 bytes left at 1000 a second are 2 seconds. At speed 0 the time
    // stays unknown unless nothing is left.
    const qint64 rest = qMax<qint64>(0, total - done);
    if (rest == 0)
        facts.secondsLeft = 0;
    else if (facts.bytesPerSecond > 0)
        facts.secondsLeft = (rest + facts.bytesPerSecond - 1) / facts.bytesPerSecond;
    return facts;
}

bool ProgressMeter::due()
{
    const bool atTotal = total > 0 && done >= total;
    // A size found short is shown at once: the percentage shown would stand still meanwhile.
    const bool knowledgeChanged = shown && shownKnowingTotal != (total >= 0);
    if (shown && now - shownAt < ShowEveryMs && !(atTotal && !shownAtTotal) && !knowledgeChanged)
        return false;
    shown = true;
    shownAt = now;
    // Stays set once the total was shown as reached, so that later calls at the total wait out the
    // interval like others.
    shownAtTotal = shownAtTotal || atTotal;
    shownKnowingTotal = total >= 0;
    return true;
}
