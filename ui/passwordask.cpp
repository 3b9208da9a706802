#include "ui/passwordask.h"

#include "archive/read/passwordcheck.h"
#include "ui/passworddialog.h"

#include <QApplication>
#include <QCoreApplication>

std::optional<QString> askForPassword(QWidget *parent, bool afterWrong)
{
    PasswordDialog dialog(parent);
    dialog.setWindowTitle(QCoreApplication::translate("MainWindow", "Password Required"));
    if (afterWrong)
        dialog.sayLastWasWrong();
    // An empty password would decode encrypted content as if it were plain.
    if (dialog.exec() != QDialog::Accepted || dialog.password().isEmpty())
        return std::nullopt;
    return dialog.password();
}

std::optional<QString> askForPasswordOf(QWidget *parent, const QString &source)
{
    for (bool wrong = false;; wrong = true) {
        std::optional<QString> given = askForPassword(parent, wrong);
        if (!given)
            return std::nullopt;
        // A few KiB of the first encrypted entries are decoded: short enough to wait for.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const PasswordCheck check = checkPasswordOf(source, *given);
        QApplication::restoreOverrideCursor();
        if (check != PasswordCheck::Wrong)
            return given;
    }
}
