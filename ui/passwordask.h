#pragma once

#include <QString>

#include <optional>

class QWidget;

// The password prompt of the window ("Password Required"); after a wrong password it says so under
// the field. @return the password, or nothing when the user cancelled.
std::optional<QString> askForPassword(QWidget *parent, bool afterWrong);

// Asks until the password fits the archive at source (checkPasswordOf) or the user cancels: for a
// password given before any run.
std::optional<QString> askForPasswordOf(QWidget *parent, const QString &source);
