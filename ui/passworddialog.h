#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The modal prompt for an encrypted archive's password. It only collects the text: checking it is
// the caller's work.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordDialog(QWidget *parent = nullptr);

    // Under the field: the password given before was wrong ("Wrong password, try again.").
    void sayLastWasWrong();

    // The field's text at the moment OK was confirmed; empty if it never was.
    QString password() const { return enteredPassword; }

private slots:
    void onOkClicked();
    void onCancelClicked();

private:
    QLineEdit *passwordEdit;
    QPushButton *okButton;
    QPushButton *cancelButton;
    QLabel *wrongLabel = nullptr;
    QString enteredPassword;
};
