#pragma once

#include <QString>

struct RescueAccount;
class QWidget;

// The warning box of a cut-off or broken backup, its single OK button under a check box.
// @return true when the user ticked "Rescue what can be read".
bool offerRescue(QWidget *parent, const QString &title, const QString &text);

// The account of a rescue run: what came back into outputPath, and where the damage lies.
void showRescueAccount(QWidget *parent, const QString &outputPath, const RescueAccount &account);
