#pragma once

#include <QMetaType>
#include <QString>

#include <deque>
#include <functional>

// How far a run has come at one moment, as both faces show it beside their bars. The bytes are
// the archive's: how far the walk has read through it, against its size. That is what the
// percentage has always measured, and it is known up front for every archive, where the size of
// the output is not (compressed and encrypted content).
struct ProgressFacts
{
    qint64 done = 0;            // bytes of the archive read by the walk
    qint64 total = 0;           // the archive's size
    qint64 bytesPerSecond = -1; // over the last few seconds; -1 until there is a span to measure
    qint64 secondsLeft = -1;    // the rest at that speed, rounded up; -1 while the speed is unknown
    QString currentFile;        // the entry being read, as -l shows its path; empty outside entries

    // done against total, 0 to 100; 0 for an empty archive.
    int percent() const;
};
Q_DECLARE_METATYPE(ProgressFacts)

// "512.0 MB of 1.1 GB, 210.3 MB/s, 0:03 left": the speed and the time left only once known.
QString describeProgress(const ProgressFacts &facts);
// A span of time as a clock shows it: "0:03", "12:34", "1:02:03"; negative: "-:--".
QString formatDuration(qint64 seconds);

// Turns the walk's position, read after read, into ProgressFacts: the speed over a sliding window
// of the last few seconds, so that it follows a run that slows down or speeds up, and the time
// left at that speed. It also says when the facts are due to be shown again, so that every face
// redraws at the same few times a second. Not thread-safe: fed from the walk's thread.
class ProgressMeter
{
public:
    // Milliseconds since any fixed moment, never going back (a monotonic clock).
    using Clock = std::function<qint64()>;
    static constexpr qint64 WindowMs = 5000;     // the span the speed is measured over
    static constexpr qint64 SampleEveryMs = 100; // positions kept in the window at most this often
    static constexpr qint64 ShowEveryMs = 250;   // due() at most this often

    // clock: by default a monotonic clock started here; tests give their own.
    explicit ProgressMeter(qint64 total = 0, Clock clock = Clock());

    // The walk has read done bytes of the archive. Cheap: one look at the clock.
    void update(qint64 done);
    void setCurrentFile(const QString &path) { current = path; }
    ProgressFacts facts() const;
    // True at the first call, then when ShowEveryMs have passed since the last true, and once more
    // when the total is first reached; the caller then shows facts().
    bool due();

private:
    struct Sample
    {
        qint64 ms;
        qint64 done;
    };

    Clock clock;
    qint64 total;
    qint64 done = 0;
    qint64 now = 0;             // the clock at the last update
    std::deque<Sample> samples; // oldest first; the first may lie before the window
    QString current;
    qint64 shownAt = 0;
    bool shown = false;
    bool shownAtTotal = false;
};
