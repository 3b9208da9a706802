#pragma once

#include <QString>

class QWidget;

// Asks for the folder an extraction goes into, starting in start; the line under the dialog says
// where the files will go ("Extracts into FOLDER/site"), as the run makes a folder named
// folderName inside the chosen one. @return the chosen folder, or a null string when cancelled.
QString chooseDestination(QWidget *parent, const QString &start, const QString &folderName);
