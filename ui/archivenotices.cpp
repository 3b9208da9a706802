/*
 * Turns what is learned of an archive into one message on the bar, with at most one button.
 * check() speaks first, from the file itself; the listing's signals may then add a password
 * request or report damage. The flags settle which message wins: damage replaces a password
 * request and is not replaced by one. A press of the button comes back through act(), which emits
 * the signal for whatever the bar asks at that moment.
 */
#include "ui/archivenotices.h"

#include "archive/read/archiveoptions.h"
#include "archive/run/sourcecheck.h"
#include "ui/contentsview.h"
#include "ui/runflow.h"
#include "ui/warningbar.h"

// Both references are kept and not owned: the bar and the view must outlive this object.
ArchiveNotices::ArchiveNotices(WarningBar &shownOn, const ContentsView &listedIn, QObject *parent)
    : QObject(parent), bar(shownOn), contents(listedIn)
{
    connect(&contents, &ContentsView::optionsLearned, this, &ArchiveNotices::learnOptions);
    connect(&contents, &ContentsView::listingFinished, this, &ArchiveNotices::listingFinished);
    connect(&bar, &WarningBar::actionTriggered, this, &ArchiveNotices::act);
}

bool ArchiveNotices::check(const QString &path, bool passwordKnown)
{
    clear();
    // Set after clear(), which resets the flag to false.
    havePassword = passwordKnown;
    // The end-of-file marker and the first header are read at once; the headers between them
    // follow with the listing.
    const RunFailure found = checkSource(path);
    switch (found) {
    case RunFailure::None:
        return true;
    case RunFailure::MissingEndOfFileMarker:
        showDamage(tr("This backup is damaged or incomplete: it ends before its end-of-file "
                      "marker, so an extraction would be refused. A rescue gets back every file "
                      "that can be read."));
        // Still true: the archive can be listed, and the bar offers the rescue.
        return true;
    default:
        bar.showMessage(WarningBar::Error, RunFlow::sourceFailureText(found, path).second);
        refused = true;
        return false;
    }
}

void ArchiveNotices::showDamage(const QString &text)
{
    // From here until the next clear(), learnOptions() stays silent and passwordGiven() leaves the
    // bar as it is.
    haveDamage = true;
    asks = Asks::Rescue;
    bar.showMessage(WarningBar::Warning, text, tr("&Rescue what can be read..."));
}

void ArchiveNotices::learnOptions(const ArchiveOptions &options)
{
    // The damage says more; a rescue asks for the password itself.
    if (!options.encrypted || havePassword || haveDamage)
        return;
    asks = Asks::Password;
    bar.showMessage(WarningBar::Information,
                    tr("This backup is encrypted. Its password can be given now, or when a run "
                       "asks for it."),
                    tr("Enter &password..."));
}

void ArchiveNotices::listingFinished()
{
    // A missing end-of-file marker already said it: a listing without it always breaks off.
    if (contents.listingFailure() != RunFailure::Broken || haveDamage)
        return;
    const int files = contents.fileCount();
    showDamage((files == 1
                    ? tr("This backup is damaged: its list of files breaks off after 1 file, so "
                         "an extraction would stop there.")
                    : tr("This backup is damaged: its list of files breaks off after %L1 files, "
                         "so an extraction would stop there.")
                          .arg(files)) +
               QLatin1Char(' ') + tr("A rescue gets back every file that can be read."));
}

void ArchiveNotices::passwordGiven()
{
    // Remembered even if the bar asks nothing yet, so that options learned later bring no request.
    // A damage message stays, since only a password request is cleared here.
    havePassword = true;
    if (asks == Asks::Password) {
        asks = Asks::Nothing;
        bar.clearMessage();
    }
}

void ArchiveNotices::clear()
{
    asks = Asks::Nothing;
    haveDamage = false;
    havePassword = false;
    refused = false;
    bar.clearMessage();
}

void ArchiveNotices::setActionsEnabled(bool enabled)
{
    bar.setActionEnabled(enabled);
}

// Reads the state at the press, so one connection serves both kinds of button.
void ArchiveNotices::act()
{
    switch (asks) {
    case Asks::Rescue:
        emit rescueAsked();
        break;
    case Asks::Password:
        emit passwordAsked();
        break;
    case Asks::Nothing:
        break;
    }
}
