#pragma once

#include <QString>
#include <QWidget>

class QMimeData;

// The framed area that takes a dropped .wpress file or a click, and shows the loaded archive's
// name (or the drop prompt while it has no text). Compact, it is one line across the window: the
// name and the archive's facts, leaving the room below to the contents.
class DropOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit DropOverlay(QWidget *parent = nullptr);

    void setText(QString text); // empty: show the arrow and the drop prompt
    const QString &shownText() const { return text; }
    // A smaller line under the text (what kind of archive it is); empty: none.
    void setDetail(const QString &detail);
    const QString &detail() const { return detailText; }
    // The archive's size as shown; the compact line names it before the detail.
    void setSizeText(const QString &size);
    const QString &sizeText() const { return sizeLine; }
    // One line high, or the full drop zone again.
    void setCompact(bool on);
    bool isCompact() const { return compact; }
    void setHighlighted(bool on);
    // Whether a drag carries exactly one local .wpress path; that path, else empty.
    static QString acceptablePath(const QMimeData *data);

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
    QString sizeLine;
    bool compact = false;
};
