/*
 * A tinted bar with an icon, a text and an optional button, reused for one message after another.
 * showMessage() sets level, colours, text and button together and then shows the bar;
 * clearMessage() hides it again. The button is created late, so its enabled state is kept in a
 * field of the bar until there is a button to take it.
 */
#include "ui/warningbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {
// A light tint of the level's colour over the window's own background: readable in a dark
// palette as in a light one.
QColor tint(const QColor &background, const QColor &hue)
{
    // Each channel moves 18% of the way to the hue: a background of 1.0 and a hue of 0.0 give
    // 0.82.
    const qreal share = 0.18;
    return QColor::fromRgbF(background.redF() * (1 - share) + hue.redF() * share,
                            background.greenF() * (1 - share) + hue.greenF() * share,
                            background.blueF() * (1 - share) + hue.blueF() * share);
}

QColor hueOf(WarningBar::Level level)
{
    switch (level) {
    case WarningBar::Information:
        return QColor(0x3d, 0x8b, 0xd8);
    case WarningBar::Warning:
        return QColor(0xe0, 0xa0, 0x10);
    case WarningBar::Error:
        return QColor(0xd8, 0x3a, 0x3a);
    }
    return QColor();
}

QStyle::StandardPixmap iconOf(WarningBar::Level level)
{
    switch (level) {
    case WarningBar::Information:
        return QStyle::SP_MessageBoxInformation;
    case WarningBar::Warning:
        return QStyle::SP_MessageBoxWarning;
    case WarningBar::Error:
        return QStyle::SP_MessageBoxCritical;
    }
    return QStyle::SP_MessageBoxInformation;
}
} // namespace

WarningBar::WarningBar(QWidget *parent)
    : QFrame(parent), icon(new QLabel(this)), message(new QLabel(this))
{
    setObjectName(QStringLiteral("warningBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // Maximum makes the size hint the upper limit in height, so spare room goes to the bar's
    // neighbours.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    message->setObjectName(QStringLiteral("warningText"));
    // A file's name is shown as it is, never taken for markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    icon->setAlignment(Qt::AlignTop);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(icon);
    layout->addWidget(message, 1);
    hide();
}

void WarningBar::showMessage(Level level, const QString &text, const QString &actionText)
{
    shownLevel = level;
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(iconOf(level), nullptr, this).pixmap(side, side));
    // Mixing from the parent's palette keeps tints from piling up: from the bar's own, a second
    // message would be tinted over the first one's colour.
    QPalette shown = parentWidget() ? parentWidget()->palette() : palette();
    shown.setColor(QPalette::Window, tint(shown.color(QPalette::Window), hueOf(level)));
    setPalette(shown);
    message->setText(text);
    // Made when first needed: a button without a text (and its mnemonic) never stands there.
    if (!action && !actionText.isEmpty()) {
        action = new QPushButton(this);
        action->setObjectName(QStringLiteral("warningAction"));
        layout()->addWidget(action);
        connect(action, &QPushButton::clicked, this, &WarningBar::actionTriggered);
        // setActionEnabled() may have been called before there was a button.
        action->setEnabled(actionEnabled);
    }
    // A button left from an earlier message is relabelled, or hidden when this one has no action.
    if (action) {
        action->setText(actionText);
        action->setVisible(!actionText.isEmpty());
    }
    show();
}

// The level stays as last shown, so level() describes a message only while hasMessage() is true.
void WarningBar::clearMessage()
{
    message->clear();
    if (action)
        action->hide();
    hide();
}

void WarningBar::setActionEnabled(bool enabled)
{
    actionEnabled = enabled;
    if (action)
        action->setEnabled(enabled);
}

QString WarningBar::text() const
{
    return message->text();
}
