/*
 * Puts an existing text edit under a header button and keeps the fold flag, the button, the log's
 * visibility and the panel's height in step. Showing or hiding the whole panel is separate from
 * folding, and signals tell the surrounding layout when to place the log again.
 */
#include "ui/logpanel.h"

#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

LogPanel::LogPanel(QTextEdit *log, QWidget *parent)
    : QWidget(parent), text(log), toggle(new QToolButton(this))
{
    setObjectName(QStringLiteral("logPanel"));
    toggle->setObjectName(QStringLiteral("logToggle"));
    toggle->setText(tr("&Log"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::DownArrow);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    toggle->setChecked(true);
    toggle->setFocusPolicy(Qt::StrongFocus);
    toggle->setToolTip(tr("Show or hide the log"));
    // clicked comes from the user, not from setChecked, so setFolded can update the button without
    // being called again.
    connect(toggle, &QToolButton::clicked, this, [this](bool open) { setFolded(!open); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    // Tab leaves the log rather than stay in it: it is read, not typed into.
    log->setTabChangesFocus(true);
    log->setParent(this);
    layout->addWidget(log, 1);
    hide();
    log->hide();
}

QVector<QWidget *> LogPanel::focusOrder() const
{
    return {toggle, text};
}

int LogPanel::foldedHeight() const
{
    return toggle->sizeHint().height();
}

void LogPanel::reveal()
{
    text->setVisible(!folded);
    // The window calls this for every line it logs; only the change from hidden to shown is
    // signalled.
    if (!isHidden())
        return;
    show();
    emit revealed();
}

void LogPanel::dismiss()
{
    setFolded(false);
    // Must follow the unfolding, which makes the log visible while the panel is still shown.
    text->hide();
    hide();
}

void LogPanel::setFolded(bool fold)
{
    if (fold == folded)
        return;
    folded = fold;
    toggle->setChecked(!fold);
    toggle->setArrowType(fold ? Qt::RightArrow : Qt::DownArrow);
    text->setVisible(!fold && !isHidden());
    // Folded, the panel is its header: the contents above take the room.
    setMaximumHeight(fold ? foldedHeight() : QWIDGETSIZE_MAX);
    emit foldedChanged(fold);
}
