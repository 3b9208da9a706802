/*
 * Builds the modal password prompt and holds its answer. OK and Return share one slot, which
 * copies the field's text before accepting, so password() is filled by the time exec() returns
 * Accepted. Cancelling rejects and leaves the stored text as it was.
 */
#include "ui/passworddialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordDialog::PasswordDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Enter Password"));
    setModal(true);
    setMinimumWidth(300);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        tr("This backup file is password protected.\nPlease enter the password:"), this));

    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setPlaceholderText(tr("Password"));
    layout->addWidget(passwordEdit);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    okButton = new QPushButton(tr("OK"), this);
    cancelButton = new QPushButton(tr("Cancel"), this);
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &PasswordDialog::onOkClicked);
    connect(cancelButton, &QPushButton::clicked, this, &PasswordDialog::onCancelClicked);
    connect(passwordEdit, &QLineEdit::returnPressed, this, &PasswordDialog::onOkClicked);
    // An empty password would decode encrypted content as if it were plain.
    okButton->setEnabled(false);
    connect(passwordEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { okButton->setEnabled(!text.isEmpty()); });
}

void PasswordDialog::sayLastWasWrong()
{
    // The label is created once; a second call changes nothing, so warnings never pile up.
    if (wrongLabel)
        return;
    wrongLabel = new QLabel(tr("Wrong password, try again."), this);
    wrongLabel->setObjectName(QStringLiteral("wrongPasswordLabel"));
    QFont bold = wrongLabel->font();
    bold.setBold(true);
    wrongLabel->setFont(bold);
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // The field sits at index 1, below the explanation at 0, so the label lands at 2, above the
    // button row.
    layout->insertWidget(layout->indexOf(passwordEdit) + 1, wrongLabel);
    passwordEdit->setFocus();
}

void PasswordDialog::onOkClicked()
{
    // Return in the field calls this slot directly, even while OK is disabled, so the empty text
    // has to be turned away here too.
    if (passwordEdit->text().isEmpty())
        return;
    enteredPassword = passwordEdit->text();
    accept();
}

void PasswordDialog::onCancelClicked()
{
    reject();
}
