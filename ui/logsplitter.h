#pragma once

#include <QSplitter>

class LogPanel;

// The contents above and the log below, the handle between them for the user to drag. The log
// keeps the height it was last given (remembered in the user's settings), but never more than
// MaxLogShare of the room: at any window size and scale the contents keep most of it.
class LogSplitter : public QSplitter
{
    Q_OBJECT

public:
    static constexpr double MaxLogShare = 0.35;

    LogSplitter(QWidget *contents, LogPanel *log, QWidget *parent = nullptr);

    // The height the log is given when there is room: the user's last choice, or eight lines.
    int wantedLogHeight() const { return wanted; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Gives the log its height within the room there is.
    void placeLog();
    void rememberDrag();

    LogPanel *const log;
    int wanted = 0;
    bool placing = false;
};
