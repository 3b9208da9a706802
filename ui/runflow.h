#pragma once

#include "archive/run/extractionsession.h"

#include <QObject>
#include <QPair>
#include <QString>

#include <optional>

class QWidget;
class RunJob;

// One kind of run the window starts (an extraction, a test): the request it makes of what the
// window holds, the question asked before it is stopped, and how its outcome is shown. The window
// runs it as a RunJob, one run at a time.
class RunFlow : public QObject
{
    Q_OBJECT

public:
    // Boxes are shown on window, which owns the flow.
    explicit RunFlow(QWidget *shownOn);

    // The request of the next run, made from base (the archive loaded now, its password, the
    // threads, the read hook); nothing when the user decided against the run.
    virtual std::optional<ExtractionSession::Request> request(ExtractionSession::Request base) = 0;
    // A Clear or a close while the run goes asks first. @return true when the user said Yes.
    virtual bool askToStop() = 0;
    // Shows what the ended run came to; job is what the window saw of it.
    // @return true when the user asked for a run to follow (a rescue).
    virtual bool present(const RunJob &job, const RunOutcome &outcome) = 0;

    // Asks for the password of an encrypted archive while the run waits for it; when the run
    // before was refused for a wrong password, the prompt says so.
    std::optional<QString> askPassword();

    // What the box of a run refused for its source says (it cannot be opened, is not a regular
    // file, is no backup), and the window's bar too: the title, then the text.
    static QPair<QString, QString> sourceFailureText(RunFailure failure, const QString &source);

signals:
    // A time-stamped line of the window's own for its log.
    void note(const QString &message);
    // The password the run went by was wrong, or is in doubt after a failure: the next run asks.
    void passwordForgotten();

protected:
    // The box of a run whose source cannot be opened, is not a regular file or is no backup.
    void showSourceFailure(RunFailure failure, const QString &source);
    // The password was wrong: it is forgotten and the run goes again into the same place, its
    // prompt saying why. @return true: present() asks for the next run.
    bool askAgainAfterWrongPassword();

    QWidget *const window;

private:
    bool passwordWasWrong = false; // the next prompt says so
};
