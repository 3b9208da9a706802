#pragma once

#include <QMetaType>
#include <QString>

#include <deque>
#include <functional>

// How far a run has come at one moment, as both faces show it beside their bars. The bytes are
// the archive's: how far the walk has read through it, against its size. That is what the
// percentage has always measured, and it is known up front for every archive, where the size of
// the output is not (compressed and encrypted content). An archive read from a stream has no size
// until its end, unless its producer named one.
struct ProgressFacts
{
    qint64 done = 0;            // bytes of the archive read by the walk
    qint64 total = 0;           // the archive's size; -1 while it is not known
    qint64 bytesPerSecond = -1; // over the last few seconds; -1 until there is a span to measure
    qint64 secondsLeft = -1;    // the rest at that speed, rounded up; -1 while the speed is unknown
    QString currentFile;        // the entry being read, as -l shows its path; empty outside entries

    bool knowsTotal() const { return total >= 0; }
    // done against total, 0 to 100; 0 for an empty archive or an unknown size.
    int percent() const;
};
Q_DECLARE_METATYPE(ProgressFacts)

// "512.0 MB of 1.1 GB, 210.3 MB/s, 0:03 left": the speed and the time left only once known; of an
// archive of unknown size, "512.0 MB read, 210.3 MB/s".
QString describeProgress(const ProgressFacts &facts);
// A span of time as a clock shows it: "0:03", "12:34", "1:02:03"; negative: "-:--".
QString formatDuration(qint64 seconds);

// Turns the walk's position, read after read, into ProgressFacts: the speed over a sliding window
// of the last few seconds, so that it follows a run that slows down or speeds up, and the time
// left at that speed. It also says when the facts are due to be shown again, so that every face
// redraws at the same few times a second. A total named up front (a stream's announced size) is
// trusted until the walk reads past it; from then on the size is unknown, so that nothing shows
// more than the whole, until the walk reaches the archive's end and the size is known after all.
// Not thread-safe: fed from the walk's thread.
class ProgressMeter
{
public:
    // Milliseconds since any fixed moment, never going back (a monotonic clock).
    using Clock = std::function<qint64()>;
    static constexpr qint64 WindowMs = 5000;     // the span the speed is measured over
    static constexpr qint64 SampleEveryMs = 100; // positions kept in the window at most this often
    static constexpr qint64 ShowEveryMs = 250;   // due() at most this often

    // total: the archive's size, -1 when it is not known; clock: by default a monotonic clock
    // started here; tests give their own.
    explicit ProgressMeter(qint64 total = 0, Clock clock = Clock());

    // The walk has read done bytes of the archive. Cheap: one look at the clock.
    void update(qint64 done);
    // The walk has read the archive to its end, size bytes in all: the total from now on.
    void reachEnd(qint64 size);
    // done against the total as a fraction of 100, within 0..100; -1 while the total is unknown.
    float percent() const;
    void setCurrentFile(const QString &path) { current = path; }
    ProgressFacts facts() const;
    // True at the first call, then when ShowEveryMs have passed since the last true, once more
    // when the total is first reached, and at once when a total named is found short; the caller
    // then shows facts().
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
    bool shownKnowingTotal = false; // whether the facts shown last knew the total
};
