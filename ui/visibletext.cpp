/*
 * Copies text one UTF-16 unit at a time, replacing those that would act on a display with readable
 * escapes.
 */
#include "ui/visibletext.h"

QString showControlCharacters(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const ushort code = c.unicode();
        // Two hex digits are enough here, 0x9f being the highest: a newline becomes \x0a.
        if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            shown += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else if ((code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069))
            // Bidirectional embeddings, overrides and isolates would reorder what follows them.
            shown += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
