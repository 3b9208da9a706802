#pragma once

#include "archive/output/existingfiles.h"
#include "archive/run/restorepreview.h"

#include <QDialog>
#include <QString>

class QLabel;
class QRadioButton;

// Asked before a restore into an existing folder: what it would do there (files added, files
// replaced and their size, files that something else stands in the way of), and whether existing
// files are replaced or kept.
class RestoreDialog : public QDialog
{
    Q_OBJECT

public:
    RestoreDialog(const QString &folder, const RestorePreview &preview, QWidget *parent = nullptr);

    // The choice made: replace (the default) or keep what is there.
    ExistingFiles existingFiles() const;
    // What the dialog says the restore would do, as shown.
    QString previewText() const;

private:
    QLabel *preview;
    QRadioButton *replace;
    QRadioButton *keep;
};
