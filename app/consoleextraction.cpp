#include "app/consoleextraction.h"

#include "app/consoletext.h"
#include "app/passwordprompt.h"
#include "archive/backupfile.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {
const char EncryptedWithoutPassword[] =
    "Error: backup is encrypted \xe2\x80\x93 provide a password with -p\n";
const char MissingEndOfFileMarker[] =
    "Error: backup file is corrupted (missing end-of-file marker)\n";

// Ends a failed run: the message on standard error, and the output folder gone if it was made.
int fail(const QByteArray &message, const QString &outputFolder = QString())
{
    printErr(message);
    if (!outputFolder.isEmpty())
        QDir(outputFolder).removeRecursively();
    return 1;
}

struct LearnedOptions
{
    bool encrypted = false;
    CompressionType compressionType = CompressionType::None;
};

// The options of a valid archive, learned through a file of its own without a password.
LearnedOptions probeArchive(const QString &source)
{
    LearnedOptions learned;
    BackupFile probe(source, QString());
    if (probe.open(QIODevice::ReadOnly) && probe.hasEndOfFileMarker()) {
        learned.encrypted = probe.encrypted();
        learned.compressionType = probe.compressionType();
    }
    probe.close();
    return learned;
}

// The password for an encrypted archive: -p, else standard input or the terminal. An interrupt at
// the prompt removes the output folder, if one was made, and ends the process by that signal.
QString passwordFor(const CommandLine &commandLine, const QString &outputFolder)
{
    if (!commandLine.password.isEmpty())
        return commandLine.password;
    int interruptedBy = 0;
    const QString password = readPassword(commandLine.passwordStdin, &interruptedBy);
    if (interruptedBy) {
        if (!outputFolder.isEmpty())
            QDir(outputFolder).removeRecursively();
        endBySignal(interruptedBy);
    }
    return password;
}

// Opens the extraction file with the learned options and checks it as an extraction does.
// @return 0 when it is ready, else the exit status of the failure already reported.
int openChecked(BackupFile &archive, const QString &source, const LearnedOptions &learned,
                const QString &outputFolder)
{
    if (!archive.open(QIODevice::ReadOnly))
        return fail("Error: cannot open file: " + consoleText(source) + '\n', outputFolder);
    archive.setEncrypted(learned.encrypted);
    archive.setCompressionType(learned.compressionType);
    if (!archive.hasEndOfFileMarker()) {
        archive.close();
        return fail(MissingEndOfFileMarker, outputFolder);
    }
    if (archive.checkPassword() == PasswordCheck::Wrong) {
        archive.close();
        return fail("Error: wrong password for this backup\n", outputFolder);
    }
    return 0;
}

QByteArray countOf(qint64 count, const char *one, const char *many)
{
    return QByteArray::number(count) + ' ' + (count == 1 ? one : many);
}

QByteArray describeOptions(bool encrypted, CompressionType type)
{
    QByteArray line = encrypted ? "Encrypted: yes" : "Encrypted: no";
    switch (type) {
    case CompressionType::None:
        return line + ", compression: none\n";
    case CompressionType::Zlib:
        return line + ", compression: zlib or gzip\n";
    case CompressionType::Bzip2:
        return line + ", compression: bzip2\n";
    }
    return line + '\n';
}
} // namespace

void printProgress(float percent)
{
    // Far outside 0..100 only on a broken count; keep the conversions defined.
    const float shown = std::isfinite(percent) ? qBound(-1e6f, percent, 1e6f) : 0.0f;
    const int filled = int(shown / 5.0f);
    char bar[21];
    for (int i = 0; i < 20; ++i)
        bar[i] = i < filled ? '#' : ' ';
    bar[20] = '\0';
    std::printf("\r[%s] %3d%%", bar, int(shown));
    std::fflush(stdout);
}

void printError(const QString &message)
{
    printErr("\nError: " + consoleText(message) + '\n');
}

int runConsoleExtraction(const CommandLine &commandLine)
{
    const QString &source = commandLine.source;
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isReadable())
        return fail("Error: cannot read file: " + consoleText(source) + '\n');

    const QString outputFolder = commandLine.destination + QLatin1Char('/') + sourceInfo.baseName();
    if (!QDir::current().mkdir(outputFolder))
        return fail("Error: cannot create directory: " + consoleText(outputFolder) + '\n');

    const LearnedOptions learned = probeArchive(source);
    const QString password =
        learned.encrypted ? passwordFor(commandLine, outputFolder) : commandLine.password;
    if (learned.encrypted && password.isEmpty())
        return fail(EncryptedWithoutPassword, outputFolder);

    BackupFile archive(source, password);
    archive.setJobs(commandLine.jobs);
    if (const int status = openChecked(archive, source, learned, outputFolder))
        return status;

    printOut("File : " + consoleText(sourceInfo.fileName()) + '\n');
    printOut("To   : " + consoleText(outputFolder) + '\n');

    QObject::connect(&archive, &BackupFile::progress, &printProgress);
    QObject::connect(&archive, &BackupFile::error, &printError);
    const bool extracted = archive.extractAll(QDir(outputFolder));
    archive.close();
    printOut("\n");

    if (!extracted)
        return fail("Extraction failed.\n", outputFolder);
    printOut("Done. Extracted to: " + consoleText(outputFolder) + '\n');
    return 0;
}

int runConsoleTest(const CommandLine &commandLine)
{
    const QString &source = commandLine.source;
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isReadable())
        return fail("Error: cannot read file: " + consoleText(source) + '\n');

    const LearnedOptions learned = probeArchive(source);
    const QString password =
        learned.encrypted ? passwordFor(commandLine, QString()) : commandLine.password;
    if (learned.encrypted && password.isEmpty())
        return fail(EncryptedWithoutPassword);

    BackupFile archive(source, password);
    archive.setJobs(commandLine.jobs);
    if (const int status = openChecked(archive, source, learned, QString()))
        return status;

    printOut("File : " + consoleText(sourceInfo.fileName()) + '\n');
    QObject::connect(&archive, &BackupFile::progress, &printProgress);
    QObject::connect(&archive, &BackupFile::error, &printError);
    WalkSummary summary;
    const bool reachedEnd = archive.testAll(&summary);
    archive.close();
    printOut("\n");

    if (!reachedEnd) {
        printErr("Test failed: the backup is broken; see the error above.\n");
        return 1;
    }
    if (summary.failed > 0) {
        printErr(QByteArray("Test failed: ") + QByteArray::number(summary.failed) + " of " +
                 countOf(summary.entries, "entry", "entries") + " could not be decoded.\n");
        return 1;
    }
    printOut("Test passed: " + countOf(summary.entries, "entry", "entries") + " decoded.\n");
    return 0;
}

int runConsoleList(const CommandLine &commandLine)
{
    const QString &source = commandLine.source;
    if (!QFileInfo(source).isReadable())
        return fail("Error: cannot read file: " + consoleText(source) + '\n');
    BackupFile archive(source, QString());
    if (!archive.open(QIODevice::ReadOnly))
        return fail("Error: cannot open file: " + consoleText(source) + '\n');
    archive.probeOptions();
    printOut(describeOptions(archive.encrypted(), archive.compressionType()));

    struct Row
    {
        qint64 size;
        QString path;
    };
    QVector<Row> rows;
    qint64 total = 0;
    QObject::connect(&archive, &BackupFile::error, [](const QString &message) {
        printErr("Error: " + consoleText(message) + '\n');
    });
    const bool reachedEnd = archive.listEntries([&](const EntryHeader &header) {
        const bool topLevel = header.prefix.isEmpty() || header.prefix == QLatin1String(".");
        rows.append(
            {header.size, topLevel ? header.name : header.prefix + QLatin1Char('/') + header.name});
        total += header.size;
    });
    int width = 1;
    for (const Row &row : rows)
        width = qMax(width, int(QByteArray::number(row.size).size()));
    for (const Row &row : rows)
        printOut(QByteArray::number(row.size).rightJustified(width, ' ') + "  " +
                 consoleText(row.path) + '\n');
    printOut(countOf(rows.size(), "entry", "entries") + ", " + countOf(total, "byte", "bytes") +
             '\n');
    if (!reachedEnd)
        return 1;
    if (!archive.hasEndOfFileMarker())
        return fail(MissingEndOfFileMarker);
    return 0;
}
