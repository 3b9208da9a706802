#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

// A bar above the contents that says what is wrong with the loaded archive, or what it needs,
// in a sentence or two, with at most one button that acts on it. Hidden while it has nothing to
// say.
class WarningBar : public QFrame
{
    Q_OBJECT

public:
    enum Level
    {
        Information, // the archive needs something (a password)
        Warning,     // it is damaged; some of it can still be had
        Error,       // it cannot be used at all
    };

    explicit WarningBar(QWidget *parent = nullptr);

    // Shows text, and a button labelled action when action is not empty.
    void showMessage(Level level, const QString &text, const QString &action = QString());
    void clearMessage();
    void setActionEnabled(bool enabled);
    bool hasMessage() const { return !isHidden(); }
    Level level() const { return shownLevel; }
    QString text() const;

signals:
    // The button was pressed.
    void actionTriggered();

private:
    QLabel *icon;
    QLabel *message;
    QPushButton *action = nullptr;
    Level shownLevel = Information;
    bool actionEnabled = true;
};
