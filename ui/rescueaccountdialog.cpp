/*
 * Turns a rescue's account into a dialog with a summary, a list of damaged files and a fold-out
 * text of details. The helpers build all the wording up front as plain strings, and the
 * constructor puts them into labels and read-only text boxes. Nothing keeps a reference to the
 * account, so it need only live as long as the constructor runs. The summary() and files() methods
 * read the widgets back, so they return what is on display.
 */
#include "ui/rescueaccountdialog.h"

#include "archive/rescue/rescueaccount.h"
#include "ui/visibletext.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The singular is a separate string, so 1 gives "1 file"; other counts, 0 included, take the
// plural with the locale's digit grouping, as in "1,500 files" for English.
QString fileCount(qint64 files)
{
    return files == 1 ? RescueAccountDialog::tr("1 file")
                      : RescueAccountDialog::tr("%L1 files").arg(files);
}

// The first line is always there: with one whole file, two partial and none lost it reads "1 file
// came back whole, 2 in part, 0 lost." Each later line appears only when its count or flag calls
// for it.
QString summaryOf(const RescueAccount &account)
{
    QStringList lines;
    lines << RescueAccountDialog::tr("%1 came back whole, %L2 in part, %L3 lost.")
                 .arg(fileCount(account.whole))
                 .arg(account.partial.size())
                 .arg(account.lost.size());
    if (account.asStored > 0)
        lines << RescueAccountDialog::tr("%1 written as stored: they may still be compressed or "
                                         "encrypted.")
                     .arg(fileCount(account.asStored));
    if (account.replaced > 0)
        lines << RescueAccountDialog::tr("%1 replaced by a later copy of the same path in the "
                                         "backup.")
                     .arg(fileCount(account.replaced));
    // Skipped stretches are counted as stretches, not files, because what was stored there has no
    // known name or number.
    if (!account.skipped.isEmpty())
        lines << (account.skipped.size() == 1
                      ? RescueAccountDialog::tr("One stretch of the backup is damaged: any files "
                                                "stored there cannot be named.")
                      : RescueAccountDialog::tr("%L1 stretches of the backup are damaged: any "
                                                "files stored there cannot be named.")
                            .arg(account.skipped.size()));
    if (!account.endMarker)
        lines << RescueAccountDialog::tr("The backup is cut off: it ends before its end marker.");
    return lines.join(QLatin1Char('\n'));
}

// Lost files come first, then partial ones. A group without entries adds no heading, so the result
// is an empty string when both are empty; the constructor relies on that to hide the box.
QString filesOf(const RescueAccount &account)
{
    QStringList lines;
    const auto section = [&lines](const QString &heading, const QVector<RescuedEntry> &entries) {
        if (entries.isEmpty())
            return;
        lines << heading.arg(entries.size());
        for (const RescuedEntry &entry : entries)
            lines << QStringLiteral("    ") + showControlCharacters(entry.path);
    };
    section(RescueAccountDialog::tr("Lost (%L1):"), account.lost);
    section(RescueAccountDialog::tr("In part (%L1):"), account.partial);
    return lines.join(QLatin1Char('\n'));
}

// Each line shown as it is, but for the control characters a name may hold.
QString visibleLines(const QString &text)
{
    // The text is split before showControlCharacters sees it, so the line breaks that give the
    // account its layout are never handed over as characters of a name.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = showControlCharacters(line);
    return lines.join(QLatin1Char('\n'));
}

// As high as its lines, up to a dozen; more scroll.
QPlainTextEdit *readOnlyText(const QString &text, const QString &name, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(text, parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    // Without wrapping, each line of text takes one row, which the height worked out below depends
    // on; long paths scroll sideways instead.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Lines are newlines plus one: a text with 4 newlines gets 5 rows, one with 30 is held at 12
    // and scrolls.
    const int lines = qMin(text.count(QLatin1Char('\n')) + 1, 12);
    // Besides the rows, the height has to cover the frame and document margin at top and bottom
    // and the horizontal scroll bar, which would otherwise hide the last row when a path is long.
    edit->setFixedHeight(lines * edit->fontMetrics().lineSpacing() + 2 * edit->frameWidth() +
                         2 * int(edit->document()->documentMargin()) +
                         edit->horizontalScrollBar()->sizeHint().height() + 4);
    return edit;
}
} // namespace

// Every piece of text is made in the initialiser list; the body only styles, connects and lays out
// the widgets.
RescueAccountDialog::RescueAccountDialog(const QString &outputPath, const RescueAccount &account,
                                         QWidget *parent)
    : QDialog(parent), summaryLabel(new QLabel(summaryOf(account), this)),
      fileList(readOnlyText(filesOf(account), QStringLiteral("rescuedFiles"), this)),
      detailsButton(new QToolButton(this)),
      details(readOnlyText(visibleLines(rescueAccountText(account, false).trimmed()),
                           QStringLiteral("rescueDetails"), this))
{
    setObjectName(QStringLiteral("rescueAccountDialog"));
    setWindowTitle(tr("Rescued in part"));
    setMinimumWidth(560);

    auto *icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    auto *heading = new QLabel(tr("What could be read was extracted to %1.").arg(outputPath), this);
    heading->setObjectName(QStringLiteral("rescueHeading"));
    for (QLabel *label : {heading, summaryLabel}) {
        // Plain text keeps a path that holds something like "<b>" from being read as markup, which
        // a label would otherwise detect by itself.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    summaryLabel->setObjectName(QStringLiteral("rescueSummary"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *words = new QVBoxLayout;
    words->addWidget(heading);
    words->addWidget(summaryLabel);
    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(words, 1);

    // An account can report damage without naming a file, for example when only the end marker is
    // absent; the empty box is then hidden.
    fileList->setVisible(!fileList->toPlainText().isEmpty());
    // Where in the archive each damage lies is for whoever digs further; most never need it.
    detailsButton->setObjectName(QStringLiteral("detailsButton"));
    detailsButton->setText(tr("&Details"));
    detailsButton->setCheckable(true);
    detailsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    detailsButton->setArrowType(Qt::RightArrow);
    detailsButton->setAutoRaise(true);
    details->hide();
    connect(detailsButton, &QToolButton::toggled, this, [this](bool open) {
        detailsButton->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        details->setVisible(open);
        // Showing or hiding the details changes the height the layout wants, so the dialog is
        // resized to fit in both directions.
        adjustSize();
    });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // ActionRole neither accepts nor rejects, so the dialog stays open after the folder is shown.
    QPushButton *openFolder = buttons->addButton(tr("&Open folder"), QDialogButtonBox::ActionRole);
    openFolder->setObjectName(QStringLiteral("openFolderButton"));
    // The path is captured by value since the constructor's reference may be gone when the button
    // is clicked. It is made absolute because a file URL cannot depend on the working directory.
    connect(openFolder, &QPushButton::clicked, this, [outputPath] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(outputPath).absoluteFilePath()));
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    buttons->button(QDialogButtonBox::Close)->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(fileList);
    layout->addWidget(detailsButton, 0, Qt::AlignLeft);
    layout->addWidget(details);
    layout->addWidget(buttons);
}

QString RescueAccountDialog::summary() const
{
    return summaryLabel->text();
}

QString RescueAccountDialog::files() const
{
    return fileList->toPlainText();
}
