#include "ui/openflow.h"

#include "ui/runjob.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>

OpenFlow::OpenFlow(QWidget *shownOn)
    : RunFlow(shownOn), open([](const QUrl &file) { return QDesktopServices::openUrl(file); })
{
}

OpenFlow::~OpenFlow() = default;

void OpenFlow::setFile(const QSet<QByteArray> &storedPaths, const QString &shownPath)
{
    paths = storedPaths;
    shown = shownPath;
}

std::optional<ExtractionSession::Request> OpenFlow::request(ExtractionSession::Request base)
{
    if (!scratch)
        scratch = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                  QStringLiteral("/kestrune-open-XXXXXX"));
    // A folder for each open: the run makes its own below it, and refuses one that exists.
    const QString folder =
        scratch->isValid() ? scratch->filePath(QString::number(++opened)) : QString();
    if (folder.isEmpty() || !QDir().mkdir(folder)) {
        showNotOpened(tr("No temporary folder could be made for it."));
        return std::nullopt;
    }
    base.destination = folder;
    base.chosenPaths = paths;
    source = base.source;
    return base;
}

bool OpenFlow::askToStop()
{
    return QMessageBox::question(window, tr("Opening a file"),
                                 tr("%1 is being extracted to be opened. Stop it?").arg(shown),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool OpenFlow::present(const RunJob &job, const RunOutcome &outcome)
{
    switch (outcome.failure) {
    case RunFailure::None:
        break;
    case RunFailure::Stopped:
    case RunFailure::PasswordRequired: // the prompt was cancelled
        return false;
    case RunFailure::WrongPassword:
        return askAgainAfterWrongPassword();
    case RunFailure::NotRegularFile:
    case RunFailure::NotAnArchive:
    case RunFailure::CannotRead:
    case RunFailure::CannotOpen:
        showSourceFailure(outcome.failure, source);
        return false;
    case RunFailure::CannotCreateFolder:
    case RunFailure::CannotExtractInto:
    case RunFailure::MissingEndOfFileMarker:
    case RunFailure::Broken:
    case RunFailure::DiskFull:
    case RunFailure::NotEnoughSpace:
        showNotOpened(job.lastError().isEmpty() ? tr("It could not be extracted.")
                                                : job.lastError());
        return false;
    }
    // Every stored spelling of the file's path leads to the one file on the disk. Only a file
    // inside the run's folder is handed on: a stored path that steps out ("../") names some other
    // file, which the run refused to write and which must not be opened in its place.
    const QString inside = QDir(job.outputFolder()).canonicalPath() + QLatin1Char('/');
    for (const QByteArray &stored : paths) {
        const QFileInfo found(job.outputFolder() + QLatin1Char('/') + QString::fromUtf8(stored));
        const QString file = found.canonicalFilePath();
        if (inside.size() < 2 || !found.isFile() || !file.startsWith(inside))
            continue;
        if (!open(QUrl::fromLocalFile(file)))
            showNotOpened(tr("No application opens it."));
        return false;
    }
    showNotOpened(job.lastError().isEmpty() ? tr("It could not be extracted.") : job.lastError());
    return false;
}

void OpenFlow::showNotOpened(const QString &why)
{
    QMessageBox::warning(window, tr("Unable to open file"),
                         tr("%1 could not be opened. %2").arg(shown, why));
}
