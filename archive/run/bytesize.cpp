/*
 * Turns byte counts into text using whole-number arithmetic only; byteSizeText hands everything
 * below 1000, negative counts included, to exactByteSizeText.
 */
#include "archive/run/bytesize.h"

QString exactByteSizeText(qint64 bytes)
{
    return bytes == 1 ? QStringLiteral("1 byte")
                      : QStringLiteral("%1 bytes").arg(qMax<qint64>(0, bytes));
}

QString byteSizeText(qint64 bytes)
{
    if (bytes < 1000)
        return exactByteSizeText(bytes);
    static const char *const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    const quint64 count = quint64(bytes);
    quint64 unit = 1000;
    // The smallest unit whose rounded value stays below 1000: 999,960 bytes is "1.0 MB".
    for (const char *name : units) {
        const quint64 tenth = unit / 10;
        // Counts in tenths of the unit, rounded half up: 1,050 bytes give 10 tenths and a
        // remainder of 50, so 11, shown as "1.1 kB".
        const quint64 tenths = count / tenth + (count % tenth >= tenth / 2 ? 1 : 0);
        if (tenths < 10000 || unit == 1000000000000000000ULL)
            return QStringLiteral("%1.%2 %3")
                .arg(tenths / 10)
                .arg(tenths % 10)
                .arg(QLatin1String(name));
        unit *= 1000;
    }
    return QString();
}
