#pragma once

#include <QVector>

class ContentsView;
class QAbstractButton;
class QWidget;

// The window's keyboard: Tab goes through tabOrder (the widgets in the order they are on the
// screen, top to bottom, left to right), Ctrl+F goes to the contents' filter, and Esc presses
// cancel while it shows (its own shortcut is its mnemonic).
void setUpWindowKeys(QWidget *window, const QVector<QWidget *> &tabOrder, ContentsView *contents,
                     QAbstractButton *cancel);
