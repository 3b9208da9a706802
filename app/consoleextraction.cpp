#include "app/consoleextraction.h"

#include "app/consoletext.h"
#include "archive/backupfile.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {
// Ends a failed run: the message on standard error, and the output folder gone if it was made.
int fail(const QByteArray &message, const QString &outputFolder = QString())
{
    printErr(message);
    if (!outputFolder.isEmpty())
        QDir(outputFolder).removeRecursively();
    return 1;
}

struct LearnedOptions {
    bool encrypted = false;
    CompressionType compressionType = CompressionType::None;
};

LearnedOptions probeArchive(const QString &source)
{
    LearnedOptions learned;
    BackupFile probe(source, QString());
    if (probe.open(QIODevice::ReadOnly) && probe.hasEndOfFileMarker()) {
        learned.encrypted = probe.encrypted;
        learned.compressionType = probe.compressionType;
    }
    probe.close();
    return learned;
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

int runConsoleExtraction(const QString &source, const QString &destination,
                         const QString &password)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isReadable())
        return fail("Error: cannot read file: " + consoleText(source) + '\n');

    const QString outputFolder = destination + QLatin1Char('/') + sourceInfo.baseName();
    if (!QDir::current().mkdir(outputFolder))
        return fail("Error: cannot create directory: " + consoleText(outputFolder) + '\n');

    const LearnedOptions learned = probeArchive(source);
    if (learned.encrypted && password.isEmpty())
        return fail("Error: backup is encrypted \xe2\x80\x93 provide a password with -p\n",
                    outputFolder);

    BackupFile archive(source, password);
    if (!archive.open(QIODevice::ReadOnly))
        return fail("Error: cannot open file: " + consoleText(source) + '\n', outputFolder);
    archive.encrypted = learned.encrypted;
    archive.compressionType = learned.compressionType;
    if (!archive.hasEndOfFileMarker()) {
        archive.close();
        return fail("Error: backup file is corrupted (missing end-of-file marker)\n",
                    outputFolder);
    }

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
