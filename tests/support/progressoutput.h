#pragma once

// Checks of what the command line draws on standard output.

#include <QByteArray>
#include <QRegularExpression>
#include <QtTest>

// Checks that output is head, then redraws of the progress line, then tail, with each redraw
// "\r[" + 20 cells + "] %3d%%", the cells filled to the number and each number above the last:
// the line is drawn only when it changes. Progress is the walk's position in the archive, so it
// never passes 100, and a walk that reached the end-of-file marker ends at exactly 100.
inline void verifyProgressOutput(const QByteArray &output, const QByteArray &head,
                                 const QByteArray &tail, bool reachesTheEnd = true)
{
    QVERIFY2(output.startsWith(head), output.left(200).constData());
    QVERIFY2(output.endsWith(tail), output.right(200).constData());
    QVERIFY(output.size() >= head.size() + tail.size());
    const QByteArray frames = output.mid(head.size(), output.size() - head.size() - tail.size());

    static const QRegularExpression frame(
        QStringLiteral("\\r\\[([# ]{20})\\] ([ \\d]{2}\\d|\\d{4,})%"));
    const QString text = QString::fromLatin1(frames);
    int position = 0;
    int last = -1;
    while (position < text.size()) {
        const QRegularExpressionMatch match =
            frame.match(text, position, QRegularExpression::NormalMatch,
                        QRegularExpression::AnchoredMatchOption);
        QVERIFY2(match.hasMatch(), qPrintable("bad progress line at: " + text.mid(position, 40)));
        const int percent = match.captured(2).trimmed().toInt();
        const int filled = qMin(20, percent / 5);
        QCOMPARE(match.captured(1), QString(filled, '#') + QString(20 - filled, ' '));
        QVERIFY2(percent > last && percent <= 100, qPrintable(text.mid(position, 40)));
        last = percent;
        position = match.capturedEnd();
    }
    if (reachesTheEnd)
        QVERIFY2(last == 100, qPrintable(QStringLiteral("last progress %1").arg(last)));
}
