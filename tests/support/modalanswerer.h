#pragma once

// Answers the modal boxes and dialogs a window test opens, from the event loop, so that a test
// never hangs on one. Every modal widget met is recorded; the policy decides how it is closed.

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>

struct ModalSeen
{
    QString className; // of the widget's meta-object: "QMessageBox", "PasswordDialog", ...
    QString title;
    QString text;         // a message box's text; empty for other widgets
    int buttons = 0;      // a message box's button count
    bool warning = false; // a message box with the warning icon
};

class ModalAnswerer : public QObject
{
public:
    // Must close the widget it is given (accept, reject, click a button).
    using Policy = std::function<void(QWidget *)>;

    explicit ModalAnswerer(Policy answer = Policy()) : policy(std::move(answer))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        timer.start();
    }

    // With no policy, closeDefault answers.
    void setPolicy(Policy answer) { policy = std::move(answer); }

    // A message box with its OK button, any other dialog by rejecting it.
    static void closeDefault(QWidget *modal)
    {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->button(QMessageBox::Ok)) {
            box->button(QMessageBox::Ok)->click();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }

    // Chooses path in a file dialog and accepts it, by typing it into the dialog's name field:
    // selectFile() leaves that field alone while it has the focus, which it has once the platform
    // has activated the dialog, and the dialog then stays open.
    static void acceptFile(QFileDialog *dialog, const QString &path)
    {
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        else
            dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    }

    QVector<ModalSeen> seen;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == lastAnswered.data())
            return;
        lastAnswered = modal;
        ModalSeen record;
        record.className = QString::fromLatin1(modal->metaObject()->className());
        record.title = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            record.text = box->text();
            record.buttons = box->buttons().size();
            record.warning = box->icon() == QMessageBox::Warning;
        }
        seen.append(record);
        if (policy)
            policy(modal);
        else
            closeDefault(modal);
    }

    Policy policy;
    QTimer timer;
    QPointer<QWidget> lastAnswered;
};
