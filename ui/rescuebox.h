#pragma once

#include <QString>

struct RescueAccount;
class QWidget;

// The warning box of a cut-off or broken backup, a choice between "Rescue what can be read" (the
// default) and "Close". @return true when the user chose the rescue.
bool offerRescue(QWidget *parent, const QString &title, const QString &text);

// The account of a rescue run: what came back into outputPath, and where the damage lies.
void showRescueAccount(QWidget *parent, const QString &outputPath, const RescueAccount &account);
