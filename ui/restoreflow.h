#pragma once

#include "ui/runflow.h"

class ContentsView;

// A restore of the window into an existing folder: what it would do there shown and replace or
// keep asked first, then the session's all-or-nothing run (Request::inPlace), its outcome in the
// log and its boxes.
class RestoreFlow : public RunFlow
{
    Q_OBJECT

public:
    // What contents has chosen is what a run restores.
    RestoreFlow(QWidget *shownOn, const ContentsView &contents);

    // The folder the next run restores into.
    void setFolder(const QString &chosen) { folder = chosen; }

    std::optional<ExtractionSession::Request> request(ExtractionSession::Request base) override;
    bool askToStop() override;
    bool present(const RunJob &job, const RunOutcome &outcome) override;

signals:
    // The folder holds what the backup holds now.
    void restored(const QString &folder);

private:
    // A run refused before its walk, or one that failed. @return false when outcome is none.
    bool showFailure(const RunOutcome &outcome, const QString &lastError);
    QString folderErrorMessage(const RunOutcome &outcome) const;

    const ContentsView &contents;
    QString folder;
    QString source;          // of the run going
    bool askedAgain = false; // the next run follows a wrong password: nothing is asked but it
    ExistingFiles existing = ExistingFiles::Replace; // of the run going
};
