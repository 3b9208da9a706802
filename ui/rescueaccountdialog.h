#pragma once

#include <QDialog>
#include <QString>

struct RescueAccount;
class QLabel;
class QPlainTextEdit;
class QToolButton;

// What a rescue got back, in words: how many files came back whole, in part and lost, the files
// that did not come back whole by name, and what is wrong with the backup; the account with its
// byte offsets behind "Details". "Open folder" shows the rescued folder.
class RescueAccountDialog : public QDialog
{
    Q_OBJECT

public:
    RescueAccountDialog(const QString &outputPath, const RescueAccount &account,
                        QWidget *parent = nullptr);

    // The summary, as shown: the counts, then the damage.
    QString summary() const;
    // The files that did not come back whole, a line each under their heading.
    QString files() const;

private:
    QLabel *summaryLabel;
    QPlainTextEdit *fileList;
    QToolButton *detailsButton;
    QPlainTextEdit *details;
};
