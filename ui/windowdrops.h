#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Takes a .wpress file dropped anywhere on a window, not only on its drop zone: on the tree, the
// log, the buttons, the filter field. The drop zone still takes its own drops, with its
// highlight; other drags (text into the filter field) go where they always went.
class WindowDrops : public QObject
{
    Q_OBJECT

public:
    explicit WindowDrops(QWidget *window);
    ~WindowDrops() override;

signals:
    void fileDropped(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *const window;
};
