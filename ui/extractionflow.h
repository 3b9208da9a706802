#pragma once

#include "ui/runflow.h"

class ContentsView;

// An extraction into a new folder, named after the archive, below the destination: too little
// room asked about first, the outcome in the window and its boxes, and a rescue offered where the
// backup is cut off or broken, run as the next run into the same destination.
class ExtractionFlow : public RunFlow
{
    Q_OBJECT

public:
    // What contents has chosen is what a run extracts.
    ExtractionFlow(QWidget *shownOn, const ContentsView &contents);

    // Where the runs from now on make their folder.
    void setDestination(const QString &folder) { destination = folder; }
    // The next run rescues what can be read.
    void rescueNextRun() { rescueNext = true; }

    std::optional<ExtractionSession::Request> request(ExtractionSession::Request base) override;
    bool askToStop() override;
    bool present(const RunJob &job, const RunOutcome &outcome) override;

signals:
    // The run's folder holds what it extracted, or with rescued, what could be read.
    void extracted(const QString &folder, bool rescued);

private:
    // Whether the destination has room for the run, or the user wants it to go ahead anyway.
    bool roomForRun(const ExtractionSession::Request &request);
    // A run refused before its walk. @return false when outcome is none.
    bool showRefusal(const RunOutcome &outcome, const QString &outputPath);
    void showExtracted(const RunOutcome &outcome, const QString &outputPath);
    // @return true when the user asked for a rescue.
    bool showFailure(const RunOutcome &outcome, const QString &lastError);
    // @return true when the user asked for a rescue; the next run is one.
    bool offerRescueOfRun(const QString &title, const QString &text);
    static QString folderErrorMessage(const RunOutcome &outcome, const QString &outputPath);

    const ContentsView &contents;
    QString destination;
    QString source;          // of the run going
    bool rescueNext = false; // the next run rescues what can be read
};
