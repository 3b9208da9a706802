#pragma once

#include <QVector>
#include <QWidget>

class QTextEdit;
class QToolButton;

// The run's log under a header that folds it away: shown when there is something to read, hidden
// when the log is cleared. A folded log stays folded while its lines last; a new log opens again.
class LogPanel : public QWidget
{
    Q_OBJECT

public:
    // Takes log in, below the header.
    explicit LogPanel(QTextEdit *log, QWidget *parent = nullptr);

    // Shows the panel, and the log unless it is folded.
    void reveal();
    // Hides the panel and its log, and unfolds it for the next log.
    void dismiss();
    void setFolded(bool fold);
    bool isFolded() const { return folded; }
    // The panel's height when folded: the header alone.
    int foldedHeight() const;
    // Its widgets in Tab order: the header, the log.
    QVector<QWidget *> focusOrder() const;

signals:
    void revealed();
    void foldedChanged(bool folded);

private:
    QTextEdit *const text;
    QToolButton *const toggle;
    bool folded = false;
};
