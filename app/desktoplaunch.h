#pragma once

#include <QApplication>
#include <QString>

// Opens the main window, with source loaded and password preset when given, and runs the event
// loop. @return the event loop's value.
int runDesktop(QApplication &app, const QString &source, const QString &password);
