#include "ui/destinationchoice.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

QString chooseDestination(QWidget *parent, const QString &start, const QString &folderName)
{
    QFileDialog dialog(parent, QFileDialog::tr("Select extract to folder"), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The desktop's own dialog takes no line of ours.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *line = new QLabel(&dialog);
    line->setObjectName(QStringLiteral("destinationLine"));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(line, grid->rowCount(), 0, 1, grid->columnCount());
    // What accepting now would choose: the folder picked in the list, else the one shown.
    const auto update = [&dialog, line, folderName] {
        const QString folder = dialog.selectedFiles().value(0, dialog.directory().absolutePath());
        // An archive named only ".wpress" extracts into the chosen folder itself.
        const QString into = folderName.isEmpty() ? folder : QDir(folder).filePath(folderName);
        line->setText(QFileDialog::tr("Extracts into %1").arg(QDir::toNativeSeparators(into)));
    };
    QObject::connect(&dialog, &QFileDialog::currentChanged, line, update);
    QObject::connect(&dialog, &QFileDialog::directoryEntered, line, update);
    // A name typed (or picked, which fills it in) in the dialog's own field.
    if (auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        QObject::connect(name, &QLineEdit::textChanged, line, update);
    update();
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}
