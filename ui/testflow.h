#pragma once

#include "ui/runflow.h"

class ContentsView;
class QAbstractButton;

// A test of the loaded archive: the whole of it decoded, nothing written; the real sizes go to the
// contents view, the verdict to its status line, and Extract is left as the test found it.
class TestFlow : public RunFlow
{
    Q_OBJECT

public:
    TestFlow(QWidget *shownOn, ContentsView &shownIn, QAbstractButton &extract);

    std::optional<ExtractionSession::Request> request(ExtractionSession::Request base) override;
    bool askToStop() override;
    bool present(const RunJob &job, const RunOutcome &outcome) override;

private:
    // A refusal or a stop before the test's end. @return false when outcome is none.
    bool showRefusal(const RunOutcome &outcome);
    void showVerdict(const RunOutcome &outcome, const QString &lastError);

    ContentsView &contents;
    QAbstractButton &extractButton;
    QString source;                 // of the run going
    bool extractWasEnabled = false; // when the run began
};
