#pragma once

#include <QObject>
#include <QString>

struct ArchiveOptions;
class ContentsView;
class WarningBar;

// What the window's bar says of the loaded archive, found as it is loaded: a file a run would
// refuse (no backup, not a regular file, unreadable) in the words the run would use; a damaged
// backup (no end-of-file marker, or a listing that breaks off) with the rescue offered; an
// encrypted one, whose password can be given at once.
class ArchiveNotices : public QObject
{
    Q_OBJECT

public:
    ArchiveNotices(WarningBar &shownOn, const ContentsView &listedIn, QObject *parent = nullptr);

    // Checks the archive at path as a run does before its walk and says what it found.
    // @return false when every run of it would be refused: it cannot be listed or extracted.
    bool check(const QString &path, bool passwordKnown);
    // The last check found that every run would be refused.
    bool refusesRuns() const { return refused; }
    // The password is known now: the bar no longer asks for it.
    void passwordGiven();
    // Nothing loaded: nothing to say.
    void clear();
    // While a run goes, the bar's button waits.
    void setActionsEnabled(bool enabled);

signals:
    void rescueAsked();
    void passwordAsked();

private:
    enum class Asks
    {
        Nothing,
        Rescue,
        Password,
    };
    void showDamage(const QString &text);
    void learnOptions(const ArchiveOptions &options);
    void listingFinished();
    void act();

    WarningBar &bar;
    const ContentsView &contents;
    Asks asks = Asks::Nothing;
    bool haveDamage = false;
    bool havePassword = false;
    bool refused = false;
};
