#pragma once

#include "ui/runflow.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QTemporaryDir;

// Opens one file of the archive with the desktop's application for it: the file is extracted by
// an ordinary run, chosen alone, into a folder of its own below a temporary folder that goes when
// the flow does (when the window closes).
class OpenFlow : public RunFlow
{
    Q_OBJECT

public:
    // Hands a file to the desktop; @return false when it could not.
    using Opener = std::function<bool(const QUrl &file)>;

    explicit OpenFlow(QWidget *shownOn);
    ~OpenFlow() override;

    // The file the next run opens: its stored paths (all of them name the one file shown), and
    // its name as shown.
    void setFile(const QSet<QByteArray> &storedPaths, const QString &shownPath);
    // By default, QDesktopServices::openUrl.
    void setOpener(Opener opener) { open = std::move(opener); }

    std::optional<ExtractionSession::Request> request(ExtractionSession::Request base) override;
    bool askToStop() override;
    bool present(const RunJob &job, const RunOutcome &outcome) override;

private:
    void showNotOpened(const QString &why);

    QSet<QByteArray> paths;
    QString shown;
    QString source; // the archive of the run going
    Opener open;
    std::unique_ptr<QTemporaryDir> scratch; // made at the first open
    int opened = 0;                         // folders made in it so far
};
