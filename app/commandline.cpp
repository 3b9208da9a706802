#include "app/commandline.h"

#include <QCoreApplication>
#include <QThread>

CommandLine parseCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Kestrune - Brantwell and Backup extractor"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption sourceOption({QStringLiteral("s"), QStringLiteral("source")},
                                          QStringLiteral("Backup file to open (.wpress)"),
                                          QStringLiteral("source"));
    const QCommandLineOption destinationOption(
        {QStringLiteral("d"), QStringLiteral("destination")},
        QStringLiteral("Directory to extract the backup into"), QStringLiteral("destination"));
    const QCommandLineOption passwordOption({QStringLiteral("p"), QStringLiteral("password")},
                                            QStringLiteral("Password for encrypted backup"),
                                            QStringLiteral("password"));
    const QCommandLineOption passwordStdinOption(
        QStringLiteral("password-stdin"),
        QStringLiteral("Read the password from the first line of standard input"));
    const QCommandLineOption listOption(
        {QStringLiteral("l"), QStringLiteral("list")},
        QStringLiteral("List the entries of the backup without extracting it"));
    const QCommandLineOption testOption(
        {QStringLiteral("t"), QStringLiteral("test")},
        QStringLiteral("Decode every entry of the backup without writing anything"));
    const QCommandLineOption jobsOption(
        {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Threads that decode compressed and encrypted content (default: one per "
                       "core; 1 decodes on one thread)"),
        QStringLiteral("N"));
    parser.addOption(sourceOption);
    parser.addOption(destinationOption);
    parser.addOption(passwordOption);
    parser.addOption(passwordStdinOption);
    parser.addOption(listOption);
    parser.addOption(testOption);
    const QCommandLineOption quietOption(
        {QStringLiteral("q"), QStringLiteral("quiet")},
        QStringLiteral("Draw no progress bar and print only messages and the closing summary"));
    parser.addOption(jobsOption);
    parser.addOption(quietOption);
    const QCommandLineOption rescueOption(
        QStringLiteral("rescue"),
        QStringLiteral("Extract every intact file of a damaged backup, keep the folder, and "
                       "account for what was lost (exit status 2 when anything was)"));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("With --test: print the rescue account as JSON on standard output"));
    parser.addOption(rescueOption);
    parser.addOption(jsonOption);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("Backup file to open (.wpress)"),
                                 QStringLiteral("[file]"));
    parser.process(*QCoreApplication::instance());

    CommandLine values;
    values.source = parser.value(sourceOption);
    const QStringList positional = parser.positionalArguments();
    if (values.source.isEmpty() && !positional.isEmpty())
        values.source = positional.first();
    values.destination = parser.value(destinationOption);
    values.password = parser.value(passwordOption);
    values.passwordStdin = parser.isSet(passwordStdinOption);
    values.list = parser.isSet(listOption);
    values.test = parser.isSet(testOption);
    values.quiet = parser.isSet(quietOption);
    values.rescue = parser.isSet(rescueOption);
    values.json = parser.isSet(jsonOption);
    values.jobs = qMax(1, QThread::idealThreadCount());
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        const int jobs = parser.value(jobsOption).toInt(&ok);
        if (!ok || jobs < 1 || jobs > 1024)
            values.error = QStringLiteral("Error: --jobs takes a number from 1 to 1024, not %1")
                               .arg(parser.value(jobsOption));
        values.jobs = jobs;
    }
    return values;
}
