/*
 * Links the tab order pair by pair and adds two shortcuts, owned by the window, that check
 * visibility when pressed.
 */
#include "ui/windowkeys.h"

#include "ui/contentsview.h"

#include <QAbstractButton>
#include <QShortcut>

void setUpWindowKeys(QWidget *window, const QVector<QWidget *> &tabOrder, ContentsView *contents,
                     QAbstractButton *cancel)
{
    // Widgets A, B, C give the links A-B and B-C; fewer than two give none.
    for (int i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    auto *find = new QShortcut(QKeySequence::Find, window);
    find->setObjectName(QStringLiteral("findShortcut"));
    QObject::connect(find, &QShortcut::activated, contents, [contents] {
        if (contents->isVisible())
            contents->focusFilter();
    });

    auto *escape = new QShortcut(QKeySequence::Cancel, window);
    escape->setObjectName(QStringLiteral("cancelShortcut"));
    QObject::connect(escape, &QShortcut::activated, cancel, [cancel] {
        // click() does nothing on a disabled button.
        if (cancel->isVisible())
            cancel->click();
    });
}
