/*
 * Puts a restore preview into words and asks whether files already in the folder are replaced or
 * kept. The preview is only read while the dialog is built. After exec() returns Accepted, the
 * caller takes the choice from existingFiles(), which reads the radio buttons directly.
 */
#include "ui/restoredialog.h"

#include "archive/run/bytesize.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
QString files(int count)
{
    return count == 1 ? RestoreDialog::tr("1 file") : RestoreDialog::tr("%L1 files").arg(count);
}

// The first two lines are always present, the second in one of two wordings; the third appears
// only when something blocks a file's place. Two values go through one arg() call where possible,
// so a percent sign in the first is not taken for a place marker.
QString previewOf(const RestorePreview &preview)
{
    QStringList lines;
    lines << RestoreDialog::tr("%1 new to the folder.").arg(files(preview.added));
    if (preview.replaced > 0)
        lines << RestoreDialog::tr("%1 already there (%2), replaced or kept as chosen below.")
                     .arg(files(preview.replaced), byteSizeText(preview.replacedBytes));
    else
        lines << RestoreDialog::tr("No file there has the path of one in the backup.");
    if (preview.inTheWay > 0)
        lines << RestoreDialog::tr("%1 cannot be put in place: a folder, a link or a device "
                                   "stands where each goes; they are skipped.")
                     .arg(files(preview.inTheWay));
    return lines.join(QLatin1Char('\n'));
}
} // namespace

// Both radio buttons are children of this dialog, which makes them exclusive without a button
// group.
RestoreDialog::RestoreDialog(const QString &folder, const RestorePreview &shown, QWidget *parent)
    : QDialog(parent), preview(new QLabel(previewOf(shown), this)),
      replace(new QRadioButton(tr("&Replace the existing files"), this)),
      keep(new QRadioButton(tr("&Keep the existing files"), this))
{
    setObjectName(QStringLiteral("restoreDialog"));
    setWindowTitle(tr("Restore into a folder"));
    setMinimumWidth(420);
    auto *heading = new QLabel(
        tr("Restore %1 into %2?").arg(files(shown.added + shown.replaced + shown.inTheWay), folder),
        this);
    heading->setObjectName(QStringLiteral("restoreHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    preview->setObjectName(QStringLiteral("restorePreview"));
    auto *promise = new QLabel(tr("Nothing in the folder changes unless the whole backup is read "
                                  "without a failure; files it does not hold stay as they are."),
                               this);
    for (QLabel *label : {heading, preview, promise}) {
        // The heading holds a folder name, which must not be read as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    replace->setObjectName(QStringLiteral("replaceButton"));
    keep->setObjectName(QStringLiteral("keepButton"));
    replace->setChecked(true);
    // With nothing to replace the question has no point, so both buttons are greyed out. Replace
    // stays checked, and existingFiles() then returns Replace.
    replace->setEnabled(shown.replaced > 0);
    keep->setEnabled(shown.replaced > 0);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *restore = buttons->addButton(tr("Restore"), QDialogButtonBox::AcceptRole);
    restore->setObjectName(QStringLiteral("restoreButton"));
    restore->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(preview);
    layout->addWidget(replace);
    layout->addWidget(keep);
    layout->addWidget(promise);
    layout->addWidget(buttons);
}

ExistingFiles RestoreDialog::existingFiles() const
{
    // Each file kept is named in the log.
    return keep->isChecked() ? ExistingFiles::KeepReported : ExistingFiles::Replace;
}

QString RestoreDialog::previewText() const
{
    return preview->text();
}
