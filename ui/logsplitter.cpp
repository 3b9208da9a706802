#include "ui/logsplitter.h"

#include "ui/logpanel.h"

#include <QEvent>
#include <QSettings>
#include <QTextEdit>

namespace {
const QString HeightKey = QStringLiteral("window/logHeight");
} // namespace

LogSplitter::LogSplitter(QWidget *contents, LogPanel *logPanel, QWidget *parent)
    : QSplitter(Qt::Vertical, parent), log(logPanel)
{
    setObjectName(QStringLiteral("contentsSplitter"));
    setChildrenCollapsible(false);
    addWidget(contents);
    addWidget(log);
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    // Eight lines of the log and its header, until the user chooses otherwise.
    const QFontMetrics metrics(font());
    const int eightLines = log->foldedHeight() + metrics.lineSpacing() * 8 + 12;
    wanted = QSettings().value(HeightKey, eightLines).toInt();
    if (wanted <= 0)
        wanted = eightLines;
    connect(log, &LogPanel::revealed, this, &LogSplitter::placeLog);
    connect(log, &LogPanel::foldedChanged, this, &LogSplitter::placeLog);
    connect(this, &QSplitter::splitterMoved, this, &LogSplitter::rememberDrag);
    // Shown while either part is: an empty splitter would hold room the drop zone wants.
    contents->installEventFilter(this);
    log->installEventFilter(this);
    setVisible(!contents->isHidden() || !log->isHidden());
}

bool LogSplitter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        const QWidget *contents = widget(0);
        setVisible((contents && !contents->isHidden()) || !log->isHidden());
    }
    return QSplitter::eventFilter(watched, event);
}

bool LogSplitter::event(QEvent *event)
{
    const bool handled = QSplitter::event(event);
    // A part shown or hidden is laid out anew here, its handle with it: the log is placed again.
    if (event->type() == QEvent::LayoutRequest)
        placeLog();
    return handled;
}

void LogSplitter::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    placeLog();
}

void LogSplitter::placeLog()
{
    const QWidget *contents = widget(0);
    if (placing || log->isHidden() || !contents || contents->isHidden())
        return;
    const int room = height() - handleWidth();
    const int logHeight = log->isFolded() ? log->foldedHeight()
                                          : qMax(log->minimumSizeHint().height(),
                                                 qMin(wanted, int(room * MaxLogShare)));
    placing = true;
    setSizes({room - logHeight, logHeight});
    placing = false;
}

void LogSplitter::rememberDrag()
{
    // Only what the user chose by dragging is kept; a folded log has no height of its own.
    if (log->isHidden() || log->isFolded())
        return;
    wanted = sizes().value(1, wanted);
    QSettings().setValue(HeightKey, wanted);
}
