/*
 * Shows the two boxes around a rescue: the offer made before it and the result after it. Both run
 * modally, so each function returns only once its box is closed. An undamaged account gets a short
 * message instead of the full dialog.
 */
#include "ui/rescuebox.h"

#include "archive/rescue/rescueaccount.h"
#include "ui/rescueaccountdialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
// The functions here belong to no QObject class, so texts are looked up in the "MainWindow"
// translation context; a translation filed under another context would not be found.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}
} // namespace

bool offerRescue(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("rescueChoiceBox"));
    box.setInformativeText(tr("Nothing was kept. A rescue extracts every file that can be read "
                              "into the folder and keeps it, with an account of what is missing."));
    QPushButton *rescue = box.addButton(tr("Rescue what can be read"), QMessageBox::AcceptRole);
    rescue->setObjectName(QStringLiteral("rescueButton"));
    QPushButton *close = box.addButton(tr("Close"), QMessageBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    // Enter or Space takes the rescue the box is there for; Esc closes it.
    box.setDefaultButton(rescue);
    box.setEscapeButton(close);
    box.exec();
    // With custom buttons the result of exec() is no standard button code, so the clicked button
    // itself is compared; Esc counts as Close and gives false.
    return box.clickedButton() == rescue;
}

void showRescueAccount(QWidget *parent, const QString &outputPath, const RescueAccount &account)
{
    if (!account.damaged()) {
        QMessageBox::information(parent, tr("Rescue complete"),
                                 tr("The backup turned out intact; everything was extracted "
                                    "to %1.")
                                     .arg(outputPath));
        return;
    }
    RescueAccountDialog dialog(outputPath, account, parent);
    dialog.exec();
}
