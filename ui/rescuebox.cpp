#include "ui/rescuebox.h"

#include "archive/rescue/rescueaccount.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMessageBox>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}
} // namespace

bool offerRescue(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(tr("Nothing was kept. Tick the box to rescue what can be read instead: "
                              "every intact file is extracted and the folder is kept, with an "
                              "account of what is missing."));
    auto *rescue = new QCheckBox(tr("Rescue what can be read"), &box);
    rescue->setObjectName(QStringLiteral("rescueCheckBox"));
    box.setCheckBox(rescue);
    box.exec();
    return rescue->isChecked();
}

void showRescueAccount(QWidget *parent, const QString &outputPath, const RescueAccount &account)
{
    const QString text = rescueAccountText(account, false);
    if (!account.damaged()) {
        QMessageBox::information(parent, tr("Rescue complete"),
                                 tr("The backup turned out intact; everything was extracted "
                                    "to %1.")
                                     .arg(outputPath));
        return;
    }
    QMessageBox box(QMessageBox::Warning, tr("Rescued in part"),
                    tr("What could be read was extracted to %1. Files not listed below came "
                       "back whole.")
                            .arg(outputPath) +
                        QLatin1String("\n\n") + text.trimmed(),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("rescueAccountBox"));
    box.exec();
}
