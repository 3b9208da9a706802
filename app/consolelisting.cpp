#include "app/consolelisting.h"

#include "app/consoleextraction.h"
#include "app/consoletext.h"
#include "archive/entryselection.h"
#include "archive/extractionsession.h"
#include "archive/headerfield.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int DateWidth = 19;

QString compressionName(CompressionType type)
{
    switch (type) {
    case CompressionType::Zlib:
        return QStringLiteral("zlib");
    case CompressionType::Bzip2:
        return QStringLiteral("bzip2");
    case CompressionType::None:
        break;
    }
    return QStringLiteral("none");
}

// True when the bytes are valid UTF-8: shownBytes then shows them as they are.
bool isUtf8(const QByteArray &bytes)
{
    return shownBytes(bytes) == QString::fromUtf8(bytes);
}
} // namespace

QByteArray listedDate(qint64 seconds)
{
    if (seconds <= 0)
        return QByteArray("-").leftJustified(DateWidth, ' ');
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toLatin1();
}

int reportUnmatched(const RunOutcome &outcome)
{
    for (const QString &pattern : outcome.unmatchedPatterns)
        printErr("Error: no entry matches '" + consoleText(pattern) + "'\n");
    return outcome.unmatchedPatterns.isEmpty() ? 0 : 1;
}

int runConsoleJsonList(const CommandLine &commandLine)
{
    ExtractionSession session(consoleRequest(commandLine, RunMode::List));
    QJsonArray entries;
    qint64 total = 0;
    QObject::connect(&session, &ExtractionSession::error, [](const QString &message) {
        printErr("Error: " + consoleText(message) + '\n');
    });
    session.setEntryVisitor([&](const EntryHeader &header) {
        QJsonObject entry;
        // Valid UTF-8 as it is, control characters escaped by JSON; other bytes as \xNN, as -l
        // shows them, with the exact stored bytes beside them.
        entry.insert(QStringLiteral("path"), listedPath(header.rawPrefix, header.rawName));
        if (!isUtf8(header.rawPrefix) || !isUtf8(header.rawName)) {
            const bool topLevel = header.rawPrefix.isEmpty() || header.rawPrefix == ".";
            const QByteArray raw =
                topLevel ? header.rawName : header.rawPrefix + '/' + header.rawName;
            entry.insert(QStringLiteral("pathBase64"), QString::fromLatin1(raw.toBase64()));
        }
        entry.insert(QStringLiteral("size"), double(header.size));
        if (header.mtime > 0)
            entry.insert(
                QStringLiteral("modified"),
                QDateTime::fromSecsSinceEpoch(header.mtime, Qt::UTC).toString(Qt::ISODate));
        entries.append(entry);
        total += header.size;
    });

    const RunOutcome outcome = session.run();
    if (outcome.failure == RunFailure::CannotRead || outcome.failure == RunFailure::CannotOpen ||
        outcome.failure == RunFailure::NotRegularFile)
        return reportConsoleFailure(outcome, session, commandLine.source);
    QJsonObject document;
    document.insert(QStringLiteral("encrypted"), outcome.options.encrypted);
    document.insert(QStringLiteral("compression"),
                    compressionName(outcome.options.compressionType));
    document.insert(QStringLiteral("entryCount"), entries.size());
    document.insert(QStringLiteral("storedTotal"), double(total));
    document.insert(QStringLiteral("complete"), outcome.succeeded());
    document.insert(QStringLiteral("entries"), entries);
    printOut(QJsonDocument(document).toJson(QJsonDocument::Indented));
    if (outcome.failure == RunFailure::Broken)
        return 1;
    if (!outcome.succeeded())
        return reportConsoleFailure(outcome, session, commandLine.source);
    return reportUnmatched(outcome);
}
