#pragma once

#include <QString>
#include <QWidget>

class QMimeData;

// The framed area that takes a dropped .wpress file or a click, and shows the loaded archive's
// name (or the drop prompt while it has no text).
class DropOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit DropOverlay(QWidget *parent = nullptr);

    void setText(QString text); // empty: show the arrow and the drop prompt
    // A smaller line under the text (what kind of archive it is); empty: none.
    void setDetail(const QString &detail);
    const QString &detail() const { return detailText; }
    void setHighlighted(bool on);

signals:
    void fileDropped(QString filePath);
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool highlighted;
    QString text;
    QString detailText;
};
